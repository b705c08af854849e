#!/usr/bin/env bash
# Installs what is missing, builds, and opens the program. Without a display it runs the program
# under a virtual one, writes a screenshot of that screen and prints where.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
BUILD_DIR="$build" bash "$root/scripts/build.sh"
program="$build/app/counter_demo"

if [ -n "${DISPLAY:-}" ]; then
  exec "$program"
fi

screenshot="${SCREENSHOT:-$build/counter-demo.png}"
display_number=$((100 + RANDOM % 400))
Xvfb ":$display_number" -br -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
cleanup() {
  # The program first, so that it ends with its display still there.
  if [ -n "$app" ]; then
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display_number"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$program" &
app=$!
xdotool search --sync --onlyvisible --name "^Counter Demo$" >/dev/null
# Let the first frame reach the screen, and the start-up update check show its outcome (without a
# network, its error window over the page).
sleep 1.5
# The whole screen: with no window manager, a window's own picture has holes where others cover it.
import -window root "$screenshot"
echo "The program runs under a virtual display; screenshot of the screen: $screenshot"
