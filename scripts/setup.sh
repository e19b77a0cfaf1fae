#!/usr/bin/env bash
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
  python3
  clang-format
  python3-mido
  evilwm
  hyperfine
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
