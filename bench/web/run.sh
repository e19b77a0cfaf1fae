#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The page as its user meets it: its weight, the time to the first frame, the idle processor, and
# the time from a click to its tone on the AudioContext's clock. Needs `make web`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ ! -f "$root/build-web/page/index.html" ]; then
  echo "no page built: run make web first"
  exit 0
fi
node "$here/page_bench.js"
