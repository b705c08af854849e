#!/usr/bin/env bash
# Runs a Windows program in a real window under Wine on a private X server (Xvfb), clicks a point
# in its window with xdotool, takes a screenshot of the window and hands it to a check program
# (run under Wine too) that compares it with what the toolkit draws off screen.
#
#   real_window_test.sh --wine WINE64 --program EXE --title TITLE --click X,Y --clicks N
#                       --check EXE [--dpi DPI] [--move-aside TITLE_PATTERN]
#
# The check program is started as: CHECK <screenshot.png> <clicks> <scale>. --dpi runs the
# program with Wine's display set to that DPI (the scale is DPI / 96; the click point is given
# at scale 1). --move-aside names a window that opens over the program's (the updater's start-up
# report) and is moved out of the way. Wine's environment (WINEPREFIX) comes from
# scripts/windows/test.sh.
set -euo pipefail

wine="" program="" title="" click="" clicks="" check="" move_aside="" dpi=96
while [ $# -gt 0 ]; do
  case "$1" in
    --wine) wine="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --title) title="$2"; shift 2 ;;
    --click) click="$2"; shift 2 ;;
    --clicks) clicks="$2"; shift 2 ;;
    --check) check="$2"; shift 2 ;;
    --move-aside) move_aside="$2"; shift 2 ;;
    --dpi) dpi="$2"; shift 2 ;;
    *) echo "real_window_test.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "error: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/wine-window.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Wine's display DPI lives in its prefix's registry: set for this run, and back to Windows'
# default (96) afterwards.
set_dpi() {
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
if [ "$dpi" != 96 ]; then
  set_dpi "$dpi"
  trap 'cleanup; set_dpi 96' EXIT
fi
scale="$(awk -v dpi="$dpi" 'BEGIN { print dpi / 96 }')"
at_scale() { awk -v value="$1" -v scale="$scale" 'BEGIN { printf "%d", value * scale }'; }

# Wine's desktop keeps the X display its Wine server started on: scripts/windows/test.sh starts
# one for the whole run and names it in COUNTER_WINE_DISPLAY. Run alone, the test makes its own,
# numbered by the server (wider than the window, so that another window can be moved beside it).
if [ -n "${COUNTER_WINE_DISPLAY:-}" ]; then
  echo "${COUNTER_WINE_DISPLAY#:}" >"$work/display"
else
  exec 3>"$work/display"
  Xvfb -displayfd 3 -br -screen 0 3200x1800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  exec 3>&-
  [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "error: Xvfb did not start" >&2; exit 1; }
fi
export DISPLAY=":$(head -n 1 "$work/display")"

# The display is shared by the run's tests: a window of the same title that an earlier test's
# program is still closing would be taken for this program's. Wait until none is left.
for _ in $(seq 300); do
  xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 || break
  sleep 0.1
done

started=$SECONDS
"$wine" "$program" >"$work/program.log" 2>&1 &
pids+=($!)
program_pid=$!

find_window() {
  timeout 60 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}
window="$(find_window "^$title\$")"
if [ -z "$window" ]; then
  cat "$work/program.log" >&2
  echo "error: no window titled '$title' within 60 s" >&2
  exit 1
fi
echo "window '$(xdotool getwindowname "$window")' after $((SECONDS - started)) s"
if [ -n "$move_aside" ]; then
  other="$(find_window "$move_aside")"
  [ -n "$other" ] || { echo "error: no window matching '$move_aside' within 60 s" >&2; exit 1; }
  xdotool windowmove "$other" "$(at_scale 1400)" 0
fi
sleep 0.5

xdotool mousemove --window "$window" "$(at_scale "${click%,*}")" "$(at_scale "${click#*,}")"
for _ in $(seq "$clicks"); do
  xdotool click 1
  sleep 0.2
done
# Away, so that no tooltip shows. The ink fades and the count is drawn in the program's own time,
# which a loaded machine stretches: the window is compared again until it shows the page or 30 s
# have passed, and the last comparison is what the test says.
xdotool mousemove --window "$window" "$(at_scale 20)" "$(at_scale 700)"
deadline=$((SECONDS + 30))
while :; do
  sleep 1
  kill -0 "$program_pid" 2>/dev/null || { cat "$work/program.log" >&2; echo "error: the program ended" >&2; exit 1; }
  import -window "$window" "$work/shot.png"
  status=0
  "$wine" "$check" "$work/shot.png" "$clicks" "$scale" >"$work/check.log" 2>&1 || status=$?
  if [ "$status" -ne 1 ] || [ "$SECONDS" -ge "$deadline" ]; then break; fi
done
cat "$work/check.log"
exit "$status"
