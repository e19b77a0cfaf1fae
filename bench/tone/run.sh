#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The aliasing of the tone at the top of the keyboard, band-limited against a plain square.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
"$build/bench/tone/tone_alias_bench"
