# SPDX-License-Identifier: GPL-2.0-or-later
# make run: build and start Tonvera in a window.  make test: build and run every test.
# make deb: build the Debian package into build-deb/.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Warnings are errors in the project's own checks only; a user's build never fails on them.
WERROR ?= OFF
# The part of scripts/setup.sh a command installs: run installs only what building and running
# the window need, test everything the checks use. The build folder has the tests and
# benchmarks only where their packages are installed.
SETUP ?= run
WITH_TESTS ?= OFF

.PHONY: setup build run test test-normal test-sanitize test-fuzz test-release test-web bench web web-serve deb format clean

test test-normal test-sanitize test-fuzz test-release test-web: WERROR = ON
test test-normal test-sanitize test-fuzz test-release test-web bench: SETUP = test
test test-normal test-sanitize test-fuzz test-release test-web bench: WITH_TESTS = ON
web web-serve: SETUP = web
deb: SETUP = deb

setup:
	@bash scripts/setup.sh $(SETUP)

build: setup
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONVERA_WERROR=$(WERROR) \
		-DTONVERA_TESTS=$(WITH_TESTS) -DTONVERA_BENCH=$(WITH_TESTS) $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

run: build
	./build/apps/tonvera

test: test-normal test-sanitize test-fuzz test-release test-web

test-normal: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: setup
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTONVERA_SANITIZE=ON -DTONVERA_BENCH=OFF -DTONVERA_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

test-fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONVERA_FUZZ=ON -DTONVERA_TESTS=OFF -DTONVERA_BENCH=OFF -DTONVERA_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	bash fuzz/run_all.sh build-fuzz/fuzz

# The optimised build a user or a distribution makes, tests and benchmarks included, warnings as
# errors: some warnings appear only at -O3. Its tests take seconds; the package test and the
# set-up's builds, which build the same as the normal build's, are left to that one.
test-release: setup
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTONVERA_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	cmake --build build-release -j $(JOBS)
	cd build-release && ctest --output-on-failure -j $(JOBS) \
		-E '^(debian_package_builds_and_runs|setup_run_needs_no_npm|native_build_without_sdl)$$'

# The static page in build-web/page: the program for the browser and, under node, the headless
# one. Emscripten's tools need Debian's node modules on their path.
export NODE_PATH ?= /usr/share/nodejs
WEB_PORT ?= 8000

web: setup
	emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DTONVERA_TESTS=OFF -DTONVERA_BENCH=OFF \
		-DTONVERA_WERROR=$(WERROR) -DCMAKE_CROSSCOMPILING_EMULATOR="node;--no-experimental-fetch" $(CMAKE_FLAGS) >/dev/null
	cmake --build build-web -j $(JOBS)

# The page in Debian's chromium and Firefox (headless) and the web build's program under node,
# against the native build's goldens and runs. The files run one after another: each starts
# browsers of its own, and two at once starve each other's sound on a small machine.
test-web: build web
	cd tests/web && node --test --test-concurrency=1

web-serve: web
	@echo "Tonvera at http://127.0.0.1:$(WEB_PORT)/"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build-web/page

bench: build
	bash bench/run_all.sh build

deb: setup
	bash scripts/build-deb.sh build-deb

# Rewrites every C++ file of the tree in the style of .clang-format (the Format test checks it).
format:
	git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format -i

clean:
	rm -rf build build-asan build-fuzz build-release build-deb build-web
