#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# One built manual page in the form of the project's others: rendered, its header names the page
# and "User Commands", its footer "Tonvera VERSION"; its SEE ALSO names every other page.
# Usage: check_page.sh VERSION PAGE OTHER_PAGE...
set -euo pipefail
version="$1"
page="$2"
shift 2
fail() { echo "FAILED: $page: $*"; exit 1; }
name="$(basename "$page" .1)"
upper="$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')"
text="$(LC_ALL=C.UTF-8 MANWIDTH=80 mandoc -T utf8 -O width=80 "$page" | sed 's/.\x08//g')"
header="$(printf '%s\n' "$text" | sed -n '1p')"
footer="$(printf '%s\n' "$text" | sed -n '$p')"
[[ "$header" =~ ^$upper\(1\)\ +User\ Commands\ +$upper\(1\)$ ]] || fail "header: $header"
[[ "$footer" =~ ^Tonvera\ $version\ +[0-9]{4}-[0-9]{2}-[0-9]{2}\ +$upper\(1\)$ ]] || fail "footer: $footer"
see_also="$(printf '%s\n' "$text" | sed -n '/^SEE ALSO$/,/^[A-Z]/p')"
[ -n "$see_also" ] || fail "no SEE ALSO"
for other in "$@"; do
  other_name="$(basename "$other" .1)"
  [ "$other_name" = "$name" ] && continue
  [[ "$see_also" == *"$other_name(1)"* ]] || fail "SEE ALSO does not name $other_name(1)"
done
echo "$name(1): header, footer and SEE ALSO as the others"
