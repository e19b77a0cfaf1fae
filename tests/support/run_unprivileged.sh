#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs a test program as an unprivileged user, for the tests of file permissions, which root
# passes by: as the caller when it is no root, else as the user tonvera-test that
# scripts/setup.sh makes. A test that still skips for want of permissions fails the run.
set -euo pipefail
user=tonvera-test
status=0
if [ "$(id -u)" -ne 0 ]; then
  output=$("$@") || status=$?
else
  if ! id -u "$user" >/dev/null 2>&1; then
    echo "no user $user to run the tests of permissions: run scripts/setup.sh" >&2
    exit 1
  fi
  # The program runs from a folder of its own, which the user may enter wherever the build is
  # (root's home is closed to others), in the user's own temporary folder.
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  cp "$1" "$copy/"
  chmod 755 "$copy"
  program="$copy/$(basename "$1")"
  shift
  output=$(cd "$copy" && TMPDIR=/tmp setpriv --reuid="$user" --regid="$user" --clear-groups -- \
    "$program" "$@") || status=$?
fi
printf '%s\n' "$output"
[ "$status" -eq 0 ] || exit "$status"
if ! grep -q '^\[       OK \]' <<<"$output"; then
  echo "no test ran" >&2
  exit 1
fi
if grep -q '^\[  SKIPPED \]' <<<"$output"; then
  echo "a test skipped: the permissions were not enforced" >&2
  exit 1
fi
