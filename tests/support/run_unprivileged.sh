#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs a test program as an unprivileged user, for the tests of file permissions, which root
# passes by: as the caller when it is no root, else as the user tonvera-test that
# scripts/setup.sh makes. A test that still skips for want of permissions fails the run.
set -euo pipefail
user=tonvera-test
if [ "$(id -u)" -ne 0 ]; then
  output=$("$@")
else
  if ! id -u "$user" >/dev/null 2>&1; then
    echo "no user $user to run the tests of permissions: run scripts/setup.sh" >&2
    exit 1
  fi
  # The user's own temporary folder: the caller's TMPDIR may be closed to others.
  output=$(TMPDIR=/tmp setpriv --reuid="$user" --regid="$user" --clear-groups -- "$@")
fi
printf '%s\n' "$output"
if ! grep -q '^\[       OK \]' <<<"$output"; then
  echo "no test ran" >&2
  exit 1
fi
if grep -q '^\[  SKIPPED \]' <<<"$output"; then
  echo "a test skipped: the permissions were not enforced" >&2
  exit 1
fi
