#!/usr/bin/env bash
# Takes docs/tallyglass.png: the window on a virtual X screen after opening a sample barcode
# picture through the open dialog and decoding it, driven with xdotool like a user would.
# Usage: scripts/screenshot.sh [output.png]   (builds the default preset's program first)
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-docs/tallyglass.png}
build=build/default
program=$build/viewer/tallyglass
maker=$build/tests/viewer/tally_sample_barcode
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

export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work
"$program" &
pid=$!
window=$(timeout "$wait_seconds" xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) ||
  fail "no window titled Form1"

# Waits until a window of the program other than the main one shows, and prints its id.
wait_for_dialog() {
  local found
  for _ in $(seq 1 $((wait_seconds * 10))); do
    found=$(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null | grep -v -x "$window" | head -n 1 || true)
    [[ -n $found ]] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}

# 開檔 sits at 224,264 and 解讀 at 368,264, both 129 x 81: click their middles.
xdotool mousemove --window "$window" 288 304 click 1
dialog=$(wait_for_dialog) || fail "the open button brought up no dialog"
xdotool windowfocus --sync "$dialog"
sleep 0.3
xdotool type --delay 10 "$sample"
xdotool key Return
for _ in $(seq 1 $((wait_seconds * 10))); do
  xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable || break
  sleep 0.1
done
xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable && fail "the dialog did not take the typed file name"
xdotool mousemove --window "$window" 432 304 click 1
# Off the buttons, so that none is drawn hovered.
xdotool mousemove --window "$window" 700 500
sleep 0.5

mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "screenshot: wrote $output"
