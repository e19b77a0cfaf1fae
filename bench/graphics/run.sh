#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Time per screen of 60 boxes and 80 labels through the graphics front end, on each back-end.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
"$build/bench/graphics/graphics_bench"
