#!/usr/bin/env bash
# Installs what is missing, builds the program (and the install helper it updates itself with),
# and opens it. Without a display it runs the program under a virtual one, with the page and the
# updater's window side by side, writes a screenshot of that screen and prints where.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/lib/steps.sh"
source "$root/scripts/lib/wait_for.sh"
step "checking Debian packages" bash "$root/scripts/install-deps.sh"
BUILD_DIR="$build" bash "$root/scripts/build.sh" counter_demo updater_install_helper
program="$build/app/counter_demo"

if [ -n "${DISPLAY:-}" ]; then
  exec "$program"
fi

screenshot="${SCREENSHOT:-$build/counter-demo.png}"
# The program's window (1280x720) and, right of it, the updater's (at most 640x460, sized for
# what it shows): without a window manager nothing places them, so this script does.
page_width=1280
screen_width=1920
screen_height=720

work="$(mktemp -d)"
xvfb="" app=""
cleanup() {
  # The program first, so that it ends with its display still there.
  if [ -n "$app" ]; then
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "run.sh: $*" >&2
  exit 1
}

# Xvfb takes the first display number whose lock file (/tmp/.X<n>-lock) it can claim and writes
# that number to the given descriptor once it accepts connections: no guessing, no race with
# another server starting at the same time.
Xvfb -displayfd 3 -br -screen 0 "${screen_width}x${screen_height}x24" -nolisten tcp \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
display_written() { [ -s "$work/display" ] || ! kill -0 "$xvfb" 2>/dev/null; }
wait_for 10 display_written
[ -s "$work/display" ] || fail "the virtual display did not start: $(tail -n 3 "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"
echo "[$(date +%T)] virtual display $DISPLAY (${screen_width}x${screen_height})"

"$program" &
app=$!

# The first visible window of that name, or nothing.
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
program_alive() { kill -0 "$app" 2>/dev/null || fail "the program ended early"; }
page_shown() { program_alive && [ -n "$(window_named '^Counter Demo$')" ]; }
wait_for 20 page_shown || fail "no window 'Counter Demo' within 20 s"
xdotool windowmove "$(window_named '^Counter Demo$')" 0 0

# The start-up check's outcome: a window titled "Counter Demo — <step>". Without a network the
# check fails once its connection times out (at most a minute). The search is not given the dash:
# it compares the window's name in an encoding other than UTF-8.
updater_window() { window_named '^Counter Demo .+'; }
outcome_shown() {
  program_alive
  local title
  title="$(xdotool getwindowname "$(updater_window)" 2>/dev/null)" || return 1
  [ "$title" != "Counter Demo — Checking for updates" ]
}
echo "[$(date +%T)] waiting for the start-up update check's outcome (at most 75 s)…"
if wait_for 75 outcome_shown; then
  window="$(updater_window)"
  # Centred in the room right of the page.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool windowmove "$window" $((page_width + (screen_width - page_width - WIDTH) / 2)) \
    $(((screen_height - HEIGHT) / 2))
  echo "[$(date +%T)] updater: $(xdotool getwindowname "$window")"
else
  echo "[$(date +%T)] updater: no outcome within 75 s; the screenshot shows the page as it is"
fi
# Let the moved windows draw again before the picture is taken.
sleep 0.5
# The whole screen: with no window manager, a window's own picture has holes where others cover it.
import -window root "$screenshot"
echo "The program runs under a virtual display; screenshot of the page and the updater's window: $screenshot"
