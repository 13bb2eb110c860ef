#!/usr/bin/env bash
# Starts the built Tallyglass program on a virtual X screen and checks that its window appears
# titled "Form1" with an 858 x 559 client area, that the open button brings up the file dialog
# and that cancelling it leaves the program running. Exits non-zero on any failure.
# Usage: scripts/smoke-xvfb.sh [path/to/tallyglass]   (default: build/default/viewer/tallyglass)
set -euo pipefail

program=${1:-$(dirname "$0")/../build/default/viewer/tallyglass}
wait_seconds=${SMOKE_TIMEOUT:-20}

for tool in xvfb-run xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[[ -x $program ]] || { echo "smoke: no program at $program" >&2; exit 1; }

# Re-run inside a private X server; the screen is big enough for the window at its own place.
if [[ -z ${TALLY_SMOKE_INSIDE_XVFB:-} ]]; then
  TALLY_SMOKE_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$program"
fi

fail() { echo "smoke: $*" >&2; exit 1; }

# Qt must talk to this X server, not to a headless platform left in the environment.
export QT_QPA_PLATFORM=xcb
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT

window=$(timeout "$wait_seconds" xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) ||
  fail "no window titled Form1 within ${wait_seconds}s"
echo "smoke: window $window titled Form1"

info=$(xwininfo -id "$window")
width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
[[ $width == 858 && $height == 559 ]] || fail "window is ${width}x${height}, expected 858x559"
echo "smoke: size ${width}x${height}"

# The open button sits at 224,264 (129 x 81); its middle opens the file dialog. A window that has
# just been mapped may not take input yet on a busy machine, so the click is tried again.
dialog=
for _attempt in 1 2 3; do
  xdotool mousemove --window "$window" 288 304 click 1
  for _ in $(seq 1 $((wait_seconds * 10 / 3))); do
    dialog=$(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null | grep -v -x "$window" | head -n 1 || true)
    [[ -n $dialog ]] && break 2
    sleep 0.1
  done
done
[[ -n $dialog ]] || fail "the open button brought up no dialog"
echo "smoke: dialog $dialog titled '$(xdotool getwindowname "$dialog")'"
xdotool key --window "$dialog" Escape
for _ in $(seq 1 $((wait_seconds * 10))); do
  xwininfo -id "$dialog" 2>/dev/null | grep -q 'IsViewable' || break
  sleep 0.1
done
xwininfo -id "$dialog" 2>/dev/null | grep -q 'IsViewable' && fail "Escape did not close the dialog"
kill -0 "$pid" 2>/dev/null || fail "the program ended after the dialog was cancelled"
echo "smoke: dialog cancelled, program still running"

kill -TERM "$pid"
wait "$pid" 2>/dev/null || true
rm -rf "$XDG_RUNTIME_DIR"
trap - EXIT
echo "smoke: passed"
