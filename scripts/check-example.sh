#!/usr/bin/env bash
# Builds examples/ the way another program is built on the toolkit and the updater, against their
# installed packages and not the build tree, and checks the result:
#
#   scripts/check-example.sh
#
# The libraries' build is build/ (or $BUILD_DIR); the example is built in a temporary folder, or in
# $EXAMPLE_BUILD_DIR when given (CI keeps it for the lint).
# It installs the libraries' build into a prefix of its own, configures examples/ alone with that
# prefix, builds Water Tracker and installs it into a folder of its own. It then starts the
# installed program under a virtual display, with a loopback HTTPS feed host of this script's own
# (nginx, with a certificate authority made here), and checks that the page shows (pixels of the
# screenshot) and that the program asks its own feed (the host's access log).
# EXAMPLE_SCREENSHOT=<file> keeps the picture of the page it checked.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/lib/steps.sh"
source "$root/scripts/lib/loopback_https.sh"
source "$root/scripts/lib/wait_for.sh"

fail() {
  echo "check-example: $*" >&2
  exit 1
}
[ -f "$build/CMakeCache.txt" ] || fail "$build is not a build folder: build the libraries first"

work="$(mktemp -d)"
example_build="${EXAMPLE_BUILD_DIR:-$work/example-build}"
# The libraries are installed inside the example's build, so that its compile commands stay valid
# for as long as it is kept.
libraries="$example_build/counter-libraries"
xvfb="" app="" nginx=""
stop() {
  if [ -n "$1" ]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  # The program first, so that it ends with its display still there.
  stop "$app"
  stop "$xvfb"
  stop "$nginx"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The feed host: a certificate authority made here, a certificate for 127.0.0.1 from it, and nginx
# on a free loopback port, serving an empty folder (the check asks; what it is answered does not
# matter here).
make_feed_host() {
  make_loopback_pki "$work/pki" "Example feed authority"
  mkdir -p "$work/feed-root"
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  local n="$work/nginx"
  write_loopback_nginx_conf "$n" "$port" "$work/pki" "$work/feed-root"
  nginx -e "$n/error.log" -p "$n" -c "$n/nginx.conf" &
  nginx=$!
  listening() { kill -0 "$nginx" 2>/dev/null && [ -f "$n/nginx.pid" ]; }
  wait_for 10 listening || fail "the feed host did not start: $(tail -n 3 "$n/error.log")"
  feed_url="https://127.0.0.1:$port/water-tracker/appcast.xml"
}

build_example() {
  cmake --install "$build" --prefix "$libraries" >/dev/null
  # The example alone, seeing the libraries only through their installed packages.
  cmake -S "$root/examples" -B "$example_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PREFIX_PATH="$libraries" -DWATER_TRACKER_FEED_URL="$feed_url" \
    -DWATER_TRACKER_CA_FILE="$work/pki/ca.crt" >/dev/null
  cmake --build "$example_build"
  cmake --install "$example_build" --prefix "$work/water-tracker" >/dev/null
  for file in bin/water_tracker bin/updater_check_helper bin/updater_install_helper \
    share/water-tracker/fonts/Roboto-Regular.ttf; do
    [ -f "$work/water-tracker/$file" ] || fail "the example's install has no $file"
  done
}

# The pixel at $2,$3 of the image $1, as rrggbb.
pixel() { convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6 | tr 'A-F' 'a-f'; }

run_example() {
  # Room for the page (1280x720) and, right of it, the updater's window.
  Xvfb -displayfd 3 -br -screen 0 1920x720x24 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  display_written() { [ -s "$work/display" ] || ! kill -0 "$xvfb" 2>/dev/null; }
  wait_for 10 display_written
  [ -s "$work/display" ] || fail "the virtual display did not start: $(tail -n 3 "$work/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$work/display")"

  # Its state and downloads go to this run's folder, not the user's.
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    "$work/water-tracker/bin/water_tracker" >"$work/example.log" 2>&1 &
  app=$!
  window() { xdotool search --onlyvisible --name '^Water Tracker$' 2>/dev/null | head -n 1; }
  shown() {
    kill -0 "$app" 2>/dev/null || fail "Water Tracker ended early: $(tail -n 5 "$work/example.log")"
    [ -n "$(window)" ]
  }
  wait_for 30 shown || fail "no window 'Water Tracker' within 30 s: $(tail -n 5 "$work/example.log")"
  xdotool windowmove "$(window)" 0 0
  # The updater's window ("Water Tracker — <step>") opens over the page's middle as the start-up
  # check begins; without a window manager nothing places it, so it is moved beside the page.
  updater_window() { xdotool search --onlyvisible --name '^Water Tracker .+' 2>/dev/null | head -n 1; }
  updater_shown() { [ -n "$(updater_window)" ]; }
  wait_for 30 updater_shown || fail "the updater's window did not open within 30 s"
  xdotool windowmove "$(updater_window)" 1300 100
}

check_page() {
  local shot="$work/page.png"
  # Let the page draw again where the updater's window was, then take the whole screen: with no
  # window manager a window's own picture has holes where others cover it.
  sleep 1
  import -window root -crop 1280x720+0+0 "$shot"
  # The top bar in the program's own teal, the page's background, and something drawn (the text,
  # the bar and the buttons) in the middle of the page.
  local bar background drawn
  bar="$(pixel "$shot" 1000 28)"
  background="$(pixel "$shot" 20 700)"
  drawn="$(convert "$shot" -crop 320x200+480+260 -format %k info:)"
  [ -z "${EXAMPLE_SCREENSHOT:-}" ] || cp "$shot" "$EXAMPLE_SCREENSHOT"
  [ "$bar" = "009688" ] || fail "the top bar is #$bar, not Water Tracker's teal #009688"
  [ "$background" = "fafafa" ] || fail "the page's background is #$background, not #fafafa"
  [ "$drawn" -gt 8 ] || fail "the middle of the page shows $drawn colours: nothing is drawn there"
  echo "the page shows: a teal top bar, the background, $drawn colours in its middle"
}

check_feed_asked() {
  asked() { grep -q 'GET /water-tracker/appcast.xml' "$work/nginx/access.log" 2>/dev/null; }
  wait_for 60 asked || fail "Water Tracker did not ask its feed $feed_url within 60 s: " \
    "$(tail -n 5 "$work/example.log")"
  echo "Water Tracker asked its own feed: $(grep 'appcast.xml' "$work/nginx/access.log" | head -n 1)"
}

step "starting a loopback feed host" make_feed_host
step "building examples/ against the installed libraries" build_example
step "starting Water Tracker under a virtual display" run_example
step "checking its page" check_page
step "checking that it asks its own feed" check_feed_asked
