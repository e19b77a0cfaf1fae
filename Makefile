# make run: build and start Tonvera in a window.  make test: build and run every test.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup build run test test-normal test-sanitize test-fuzz bench format clean

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

run: build
	./build/apps/tonvera

test: test-normal test-sanitize test-fuzz

test-normal: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: setup
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTONVERA_SANITIZE=ON -DTONVERA_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

test-fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONVERA_FUZZ=ON -DTONVERA_TESTS=OFF -DTONVERA_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	bash fuzz/run_all.sh build-fuzz/fuzz

bench: build
	bash bench/run_all.sh build

# Rewrites every C++ file of the tree in the style of .clang-format (the Format test checks it).
format:
	git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format -i

clean:
	rm -rf build build-asan build-fuzz
