# SPDX-License-Identifier: Apache-2.0
# Drives a running Tallyglass on an X server with xdotool, as a user would. Sourced by the Xvfb
# smoke test and the screenshot script; both set wait_seconds and define fail().

# Starts the program and sets pid and window (the main window titled Form1).
start_tallyglass() {
  export QT_QPA_PLATFORM=xcb  # this X server, not a headless platform left in the environment
  "$1" &
  pid=$!
  window=$(timeout "$wait_seconds" xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) ||
    fail "no window titled Form1 within ${wait_seconds}s"
}

# Clicks the middle of a button given by its left, top, width and height inside the window, in the
# window's own units: at a scale (QT_SCALE_FACTOR) the screen's pixels are that many times as many.
click_button() {
  local at
  at=$(awk -v l="$1" -v t="$2" -v w="$3" -v h="$4" -v s="${QT_SCALE_FACTOR:-1}" \
    'BEGIN { printf "%d %d", (l + w / 2) * s, (t + h / 2) * s }')
  # shellcheck disable=SC2086  # two numbers
  xdotool mousemove --window "$window" $at click 1
}

# Clicks 開檔 (224,264, 129 x 81) until a window of the program other than the main one shows,
# and sets dialog to it. A window just mapped on a busy machine may not take input yet.
open_dialog() {
  dialog=
  for _attempt in 1 2 3; do
    click_button 224 264 129 81
    for _ in $(seq 1 $((wait_seconds * 10 / 3))); do
      dialog=$(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null | grep -v -x "$window" | head -n 1 || true)
      [[ -n $dialog ]] && return 0
      sleep 0.1
    done
  done
  fail "the open button brought up no dialog"
}

dialog_is_shown() { xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable; }

# Waits until the dialog is no longer shown; fails with the given message otherwise.
wait_for_dialog_to_close() {
  for _ in $(seq 1 $((wait_seconds * 10))); do
    dialog_is_shown || return 0
    sleep 0.1
  done
  fail "$1"
}

# Presses Escape in the dialog until it closes: a dialog just mapped on a busy machine may not
# take keys yet, and a key it was not ready for is lost.
cancel_dialog() {
  for _attempt in 1 2 3; do
    xdotool key --window "$dialog" Escape
    for _ in $(seq 1 $((wait_seconds * 10 / 3))); do
      dialog_is_shown || return 0
      sleep 0.1
    done
  done
  fail "Escape did not close the dialog"
}
