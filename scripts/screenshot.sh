#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Takes docs/tallyglass.png: the window on a virtual X screen after opening a sample barcode
# picture through the open dialog and decoding it, driven with xdotool like a user would.
# Usage: scripts/screenshot.sh [output.png]   (builds the default preset's program first)
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-docs/tallyglass.png}
build=build/default
program=$build/viewer/tallyglass
maker=$build/tests/support/tally_sample_barcode
wait_seconds=20

fail() { echo "screenshot: $*" >&2; exit 1; }

if [[ -z ${TALLY_SHOT_INSIDE_XVFB:-} ]]; then
  # ImageMagick only serves this script, so it is fetched here rather than by the set-up.
  if ! command -v import >/dev/null; then
    sudo_cmd=()
    ((EUID == 0)) || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends imagemagick
  fi
  [[ -d $build ]] || cmake --preset default
  cmake --build --preset default --target tallyglass tally_sample_barcode
  TALLY_SHOT_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$output"
fi

work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
sample=$work/sample-barcode.bmp
"$maker" "$sample" "*TALLY-39*"

# shellcheck source=scripts/tallyglass-xdriver.sh
source "$(dirname "$0")/tallyglass-xdriver.sh"
export XDG_RUNTIME_DIR=$work
start_tallyglass "$program"
open_dialog
xdotool windowfocus --sync "$dialog"
sleep 0.3
xdotool type --delay 10 "$sample"
xdotool key Return
wait_for_dialog_to_close "the dialog did not take the typed file name"
click_button 368 264 129 81  # 解讀
# Off the buttons, so that none is drawn hovered.
xdotool mousemove --window "$window" 700 500
sleep 0.5

mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "screenshot: wrote $output"
