#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The README's dependency table names every package of scripts/setup.sh once, with the command
# whose part of the set-up first installs it (make run, make deb, make web or make test), and
# no package the set-up does not install.
# Usage: readme_table_test.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
setup="$source_dir/scripts/setup.sh"
failed=0
declare -A part_of
for part in run deb web test; do
  while read -r p; do
    [ -n "${part_of[$p]:-}" ] || part_of[$p]=$part
  done < <(bash "$setup" list "$part")
done
declare -A listed
# Rows of the table: | package, package | `make COMMAND` | what for |
while IFS='|' read -r _ packages command _; do
  command="$(printf '%s' "$command" | tr -d ' `')"
  for p in ${packages//,/ }; do
    if [ -n "${listed[$p]:-}" ]; then
      echo "$p is in the table twice"; failed=1
    fi
    listed[$p]=$command
  done
done < <(sed -n '/^## Dependencies/,/^## /p' "$source_dir/README.md" | grep '^| [a-z0-9]' | grep -v '^| package |')
for p in "${!part_of[@]}"; do
  want="make${part_of[$p]}"
  if [ -z "${listed[$p]:-}" ]; then
    echo "$p (setup.sh ${part_of[$p]}) is not in the README's table"; failed=1
  elif [ "${listed[$p]}" != "$want" ]; then
    echo "$p: the README says ${listed[$p]}, setup.sh installs it with make ${part_of[$p]}"; failed=1
  fi
done
for p in "${!listed[@]}"; do
  [ -n "${part_of[$p]:-}" ] || { echo "$p is in the README's table but not in setup.sh"; failed=1; }
done
[ "$failed" -eq 0 ] || exit 1
echo "${#part_of[@]} packages, each in the README with the command that installs it"
