#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages the project builds and tests with. Does nothing when all are there.
set -euo pipefail
packages=(
  build-essential
  cmake
  pkg-config
  clang
  libclang-rt-14-dev
  libsdl2-dev
  unifont
  libpng-dev
  libsndfile1-dev
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  xvfb
  xdotool
  mandoc
  man-db
  desktop-file-utils
  appstream
  librsvg2-bin
  dpkg-dev
  debhelper
  lintian
  xauth
  libx11-dev
  libxext-dev
  python3
  clang-format
  python3-mido
  evilwm
  emscripten
  chromium
  firefox-esr
  pulseaudio
  nodejs
  npm
  hyperfine
  musescore3
  lilypond
)
# The browser tests' npm packages (puppeteer-core drives Debian's chromium; no browser download).
web_tests="$(dirname "$0")/../tests/web"
install_web_tests() {
  [ -d "$web_tests/node_modules" ] || (cd "$web_tests" && npm ci --no-audit --no-fund)
}
# The tests of file permissions run as this unprivileged user when the tests run as root (CI).
test_user=tonvera-test
if [ "$(id -u)" -eq 0 ] && ! id -u "$test_user" >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$test_user"
fi
missing=()
for p in "${packages[@]}"; do
  # A node.js from elsewhere (NodeSource's) brings its own npm and conflicts with Debian's.
  [ "$p" = npm ] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  install_web_tests
  exit 0
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
install_web_tests
