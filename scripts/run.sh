#!/usr/bin/env bash
# Installs what is missing, builds, and opens the program. Without a display it runs the program
# under a virtual one, writes a screenshot of its window and prints where.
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
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display_number"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$program" &
app=$!
window=$(xdotool search --sync --onlyvisible --name "^Counter Demo$" | head -n 1)
sleep 0.5  # let the first frame reach the screen
import -window "$window" "$screenshot"
echo "The program runs under a virtual display; screenshot of its window: $screenshot"
