#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Starts the built Tallyglass program on a virtual X screen and checks that its window appears
# titled "Form1", wholly on the screen, with an 858 x 559 client area (at scale 1, on a screen
# with room for it) and the program's icon, that the open button brings up the file dialog and
# that cancelling it leaves the program running. Exits non-zero on any failure.
# Usage: scripts/smoke-xvfb.sh [path/to/tallyglass]   (default: build/default/viewer/tallyglass)
# SMOKE_SCREEN sets the screen (default 1280x1024); QT_SCALE_FACTOR, if set, the program's scale.
set -euo pipefail

program=${1:-$(dirname "$0")/../build/default/viewer/tallyglass}
wait_seconds=${SMOKE_TIMEOUT:-20}
screen=${SMOKE_SCREEN:-1280x1024}
scale=${QT_SCALE_FACTOR:-1}

for tool in xvfb-run xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[[ -x $program ]] || { echo "smoke: no program at $program" >&2; exit 1; }

# Re-run inside a private X server; the default screen is big enough for the window at its own place.
if [[ -z ${TALLY_SMOKE_INSIDE_XVFB:-} ]]; then
  TALLY_SMOKE_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 ${screen}x24" "$0" "$program"
fi

fail() { echo "smoke: $*" >&2; exit 1; }

# shellcheck source=scripts/tallyglass-xdriver.sh
source "$(dirname "$0")/tallyglass-xdriver.sh"
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
start_tallyglass "$program"
echo "smoke: window $window titled Form1"

info=$(xwininfo -id "$window")
field() { awk -v name="$1" '$0 ~ "^ *" name ":" {print $NF}' <<<"$info"; }
left=$(field "Absolute upper-left X")
top=$(field "Absolute upper-left Y")
width=$(field Width)
height=$(field Height)
screen_width=${screen%x*}
screen_height=${screen#*x}
((left >= 0 && top >= 0 && left + width <= screen_width && top + height <= screen_height)) ||
  fail "window ${width}x${height} at ${left},${top} is not wholly on the ${screen} screen"
if [[ $scale == 1 && $screen == 1280x1024 ]]; then
  [[ $width == 858 && $height == 559 ]] || fail "window is ${width}x${height}, expected 858x559"
fi
echo "smoke: size ${width}x${height} at ${left},${top} on ${screen} at scale ${scale}"

# The window manager's icon comes from _NET_WM_ICON, which Qt sets only for a window with an icon.
icons=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
[[ $icons == *"Icon (32 x 32)"* ]] || fail "the window has no 32 x 32 icon (has: ${icons:-none})"
echo "smoke: icon sizes ${icons}"

open_dialog
echo "smoke: dialog $dialog titled '$(xdotool getwindowname "$dialog")'"
cancel_dialog
kill -0 "$pid" 2>/dev/null || fail "the program ended after the dialog was cancelled"
echo "smoke: dialog cancelled, program still running"

kill -TERM "$pid"
wait "$pid" 2>/dev/null || true
rm -rf "$XDG_RUNTIME_DIR"
trap - EXIT
echo "smoke: passed"
