#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package, unpacks it into a scratch root with dpkg -x and uses what it holds:
# relpitch --version, a headless tonvera run, every manual page through man -l, the licence
# files, and lintian on the binary and the source package (debian/copyright's patterns are
# checked against the source), pedantic tags included.
# Usage: package_test.sh SOURCE_DIR WORK_DIR VERSION. Exits 77 (skipped) without dpkg-buildpackage.
set -euo pipefail
source_dir="$1"
work="$2"
version="$3"
command -v dpkg-buildpackage >/dev/null || { echo "dpkg-buildpackage is missing: skipped"; exit 77; }

rm -rf "$work/root" "$work/run"
mkdir -p "$work/root" "$work/run"
# A compiler cache, where there is one, makes a rebuild of an unchanged tree quick.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$work"
fi
deb="$(bash "$source_dir/scripts/build-deb.sh" "$work" | tail -n 1)"
[ "$(basename "$deb")" = "tonvera_${version}_$(dpkg --print-architecture).deb" ] || {
  echo "unexpected package name: $deb"; exit 1; }
[ -f "$deb" ] || { echo "no package at $deb"; exit 1; }

fail() { echo "FAILED: $*"; exit 1; }
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
[[ "$depends" == *unifont* && "$depends" == *libsdl2* ]] || fail "Depends lacks unifont or SDL2"

root="$work/root"
dpkg -x "$deb" "$root"
for f in usr/bin/tonvera usr/bin/relpitch usr/bin/bgx usr/share/man/man1/tonvera.1.gz \
  usr/share/man/man1/relpitch.1.gz usr/share/man/man1/bgx.1.gz \
  usr/share/doc/tonvera/copyright usr/share/applications/org.example.tonvera.desktop \
  usr/share/metainfo/org.example.tonvera.metainfo.xml usr/share/icons/hicolor/scalable/apps/tonvera.svg \
  usr/share/icons/hicolor/48x48/apps/tonvera.png usr/share/icons/hicolor/128x128/apps/tonvera.png \
  usr/share/icons/hicolor/256x256/apps/tonvera.png; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
# dh_compress packs the README once it is larger than 4 kB.
compgen -G "$root/usr/share/doc/tonvera/README.md*" >/dev/null || fail "the package lacks the README"
[ ! -e "$root/usr/share/tonvera" ] || fail "/usr/share/tonvera is installed but nothing reads it"

out="$("$root/usr/bin/relpitch" --version)"
[ "$out" = "relpitch (Tonvera) $version" ] || fail "relpitch --version said: $out"

run="$work/run"
printf 'wait 200\nsnapshot start\nkey esc\nwait 100\nkey y\n' > "$run/quit.script"
(cd "$run" && env -u DISPLAY -u WAYLAND_DISPLAY TONVERA_HOST=headless TONVERA_SCRIPT=quit.script \
  TONVERA_DUMP=dumps "$root/usr/bin/tonvera" < /dev/null > tonvera.out) || fail "headless tonvera"
grep -q "ver $version" "$run/dumps/start.txt" || fail "the title row of the headless run"
[ -s "$run/dumps/start.png" ] || fail "no screen dump"

# The desktop entry's command starts the editor in the home folder: its dumps land there.
exec_line="$(sed -n 's/^Exec=//p' "$root/usr/share/applications/org.example.tonvera.desktop")"
mkdir -p "$run/home"
(cd / && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$run/home" PATH="$root/usr/bin:$PATH" \
  TONVERA_HOST=headless TONVERA_SCRIPT="$run/quit.script" TONVERA_DUMP=dumps \
  sh -c "$exec_line" < /dev/null > /dev/null) || fail "the desktop entry's command: $exec_line"
[ -s "$run/home/dumps/start.png" ] || fail "the desktop entry did not start tonvera in the home folder"

for page in "$root"/usr/share/man/man1/*.1.gz; do
  text="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$run/man.err")" ||
    fail "man -l $page"
  [ ! -s "$run/man.err" ] || { cat "$run/man.err"; fail "man -l warned on $page"; }
  [[ "$text" == *"Tonvera $version"* ]] || fail "$page does not name version $version"
done

# The package is GPL-2.0-or-later and says so where a user and a packager look.
cmp -s "$source_dir/debian/copyright" "$root/usr/share/doc/tonvera/copyright" ||
  fail "the installed copyright file is not debian/copyright"
grep -q '^License: GPL-2+$' "$root/usr/share/doc/tonvera/copyright" || fail "copyright names no GPL-2+"
grep -q '<project_license>GPL-2.0-or-later</project_license>' \
  "$root/usr/share/metainfo/org.example.tonvera.metainfo.xml" || fail "the metainfo's licence"
grep -q '<binary>bgx</binary>' "$root/usr/share/metainfo/org.example.tonvera.metainfo.xml" ||
  fail "the metainfo does not provide bgx"
description="$(dpkg-deb -f "$deb" Description)"
[[ "$description" == *bgx* ]] || fail "the package's description does not name bgx"

dsc="${deb%_*_*.deb}_$version.dsc"
[ -f "$dsc" ] || fail "no source package at $dsc"
if command -v lintian >/dev/null; then
  # Nothing at all: errors, warnings, informational and pedantic tags each fail.
  status=0
  lintian --display-info --pedantic --fail-on error,warning,info,pedantic "$deb" "$dsc" \
    > "$run/lintian.txt" 2>&1 || status=$?
  sed -i '/^running with root privileges is not recommended!$/d' "$run/lintian.txt"
  cat "$run/lintian.txt"
  [ "$status" -eq 0 ] && [ ! -s "$run/lintian.txt" ] || fail "lintian: exit $status, the tags above"
  echo "lintian --pedantic: no tags on the package and its source"
fi
echo "package test passed: $deb"
