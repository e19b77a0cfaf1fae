#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package into OUTDIR (default build-deb): tonvera_VERSION_ARCH.deb, and the
# source package beside it (tonvera_VERSION.dsc and its tarball).
# dpkg-buildpackage writes its results beside the source folder, so the package is built from a
# copy of the tree inside OUTDIR: nothing lands next to the checkout, and the tree stays clean.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "${1:-build-deb}"
out="$(cd "${1:-build-deb}" && pwd)"
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
source="$out/tonvera-$version"
rm -rf "$source"
mkdir -p "$source"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # The files of the work tree as they stand, new ones included, ignored ones (builds) left out.
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$source"
else
  tar -C "$root" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$source"
fi
jobs="${JOBS:-$(nproc)}"
(cd "$source" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc)
rm -rf "$source"
echo "$out/tonvera_${version}_$(dpkg --print-architecture).deb"
