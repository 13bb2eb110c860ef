#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sets everything up, builds the window program and what it needs (no tests, no benchmarks), and
# starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
no_display=
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
  no_display="run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open; to try it headless: xvfb-run scripts/run.sh"
  echo "$no_display" >&2
fi
scripts/setup.sh default tallyglass
# Said again, since the build's output has pushed the first notice out of sight.
[[ -z $no_display ]] || { echo "$no_display" >&2; exit 1; }
exec build/default/viewer/tallyglass "$@"
