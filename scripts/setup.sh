#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages one part of the project needs; does nothing when all are there.
#   setup.sh run    building the programs and running the window (make run, make build)
#   setup.sh deb    that, and packaging (make deb)
#   setup.sh web    that, and the web build (make web)
#   setup.sh test   everything, and the browser tests' npm packages (make test)
#   setup.sh list PART   prints the packages of PART, one a line, and installs nothing
# Only the test part reaches the npm registry.
set -euo pipefail

# Building the programs and running them: the window, its sound, its glyphs and the icons;
# python3 makes the tone generator's table at build time.
run_packages=(
  build-essential
  cmake
  pkg-config
  libsdl2-dev
  unifont
  libpng-dev
  libsndfile1-dev
  librsvg2-bin
  python3
)
# The Debian package.
deb_packages=(
  dpkg-dev
  debhelper
)
# The static page: the program as WebAssembly; emscripten runs on node.
web_packages=(
  emscripten
  nodejs
)
# The tests, the benchmarks and the tools they check with.
test_packages=(
  clang
  libclang-rt-14-dev
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  xvfb
  xdotool
  xauth
  libx11-dev
  libxext-dev
  evilwm
  mandoc
  man-db
  desktop-file-utils
  appstream
  lintian
  clang-format
  python3-mido
  hyperfine
  musescore3
  lilypond
  chromium
  firefox-esr
  pulseaudio
  npm
)

part="${1:-test}"
listing=false
if [ "$part" = list ]; then
  listing=true
  part="${2:?usage: setup.sh list run|deb|web|test}"
fi
case "$part" in
  run) packages=("${run_packages[@]}") ;;
  deb) packages=("${run_packages[@]}" "${deb_packages[@]}") ;;
  web) packages=("${run_packages[@]}" "${web_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${deb_packages[@]}" "${web_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: setup.sh run|deb|web|test, or setup.sh list PART" >&2; exit 2 ;;
esac
if $listing; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# The browser tests' npm packages (puppeteer-core drives Debian's chromium; no browser download).
web_tests="$(dirname "$0")/../tests/web"
install_web_tests() {
  [ -d "$web_tests/node_modules" ] || (cd "$web_tests" && npm ci --no-audit --no-fund)
}
# The tests of file permissions run as this unprivileged user when the tests run as root (CI).
test_user=tonvera-test
make_test_user() {
  if [ "$(id -u)" -eq 0 ] && ! id -u "$test_user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$test_user"
  fi
}

missing=()
for p in "${packages[@]}"; do
  # A node.js from elsewhere (NodeSource's) brings its own npm and conflicts with Debian's.
  [ "$p" = npm ] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
if [ "$part" = test ]; then
  make_test_user
  install_web_tests
fi
