#!/usr/bin/env bash
# Runs the toolkit's frame benchmarks and the whole-program benchmarks from a build tree that is
# already built, under an X server of its own, and prints a summary table. The program is measured
# against bare_page, the same page drawn with SDL2, Cairo and Pango alone, run alternately with it;
# the figures are given as ratios to it.
#
#   bench/app/run_benchmarks.sh [build-dir]        (default /work/main/build)
#   RUNS=7 IDLE_SECONDS=10 bench/app/run_benchmarks.sh ...
#
# It ends only what it started: the X server by its process id; the probe ends each program.
set -euo pipefail

build=${1:-/work/main/build}
runs=${RUNS:-7}
idle_seconds=${IDLE_SECONDS:-10}

frame_bench=$build/bench/toolkit/page_frame_benchmark
probe=$build/bench/app/first_frame_probe
bare=$build/bench/app/bare_sdl_window
floor=$build/bench/app/bare_page
program=$build/app/counter_demo_offline  # the real program, its feed on a closed loopback port
# The same program whose feed nginx serves on loopback, answering "up to date" (when it is built).
loopback=$build/bench/app/counter_demo_loopback_feed
source "$(dirname "${BASH_SOURCE[0]}")/loopback_feed_host.sh"
for binary in "$frame_bench" "$probe" "$bare" "$floor" "$program"; do
  if [[ ! -x $binary ]]; then
    echo "run_benchmarks: $binary is missing: build the tree first (cmake --build $build)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  stop_feed_host
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses; Xvfb exits at once when it loses a race for it, so try the next.
start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -br -screen 0 1280x720x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      if [[ -S /tmp/.X11-unix/X$n ]]; then
        export DISPLAY=":$n"
        return 0
      fi
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  echo "run_benchmarks: cannot start Xvfb" >&2
  return 1
}

# field LINE NAME: the value of NAME=value in a probe's output line.
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }
minimum() { sort -g | head -1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
kib_to_mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
verdict() { awk "BEGIN { exit !($1) }" && echo yes || echo NO; }

bare_pixels=(--expect 100,600,FAFAFA)
# Page background in the body, and the top bar away from its title.
page_pixels=(--expect 100,600,FAFAFA --expect 1000,10,2196F3)
# Clicks on the round button, timed until the count's pixels change.
clicks=(--press 1236,676 --watch 590,365,100,60 --presses 5)
probe_bare() { "$probe" "${bare_pixels[@]}" "$@" -- "$bare"; }
probe_floor() { "$probe" "${page_pixels[@]}" "$@" -- "$floor"; }
# The offline program's check fails and its error window covers the count: its OK is clicked first.
probe_page() { "$probe" "${page_pixels[@]}" --dismiss 837,406 "$@" -- "$program"; }
# Its start-up check is one the user asked for, so "up to date" is shown: its OK is clicked too.
probe_loopback() { "$probe" "${page_pixels[@]}" --dismiss 837,406 "$@" -- "$loopback"; }
# The check itself runs in updater_check_helper, which the program starts beside itself; the probe
# sees only the program. The helper's own peak RSS is measured apart: it is given the request the
# program would send (the benchmark's key, its authority file) and timed by /usr/bin/time.
helper=$build/updater/updater_check_helper
# request_field NAME FILE: one field of the helper's request, its value read from FILE.
request_field() { printf '%s %d:' "$1" "$(stat -c %s "$2")"; cat "$2"; printf '\n'; }
helper_peak_rss_kib() {  # helper_peak_rss_kib URL: the helper's peak RSS checking URL
  local request=$work/helper-request value=$work/helper-value
  {
    printf 'counter-updater-check 1\n'
    printf '%s' "$1" >"$value" && request_field url "$value"
    : >"$value" && request_field etag "$value" && request_field last-modified "$value"
    tail -c 32 "$build/bench/app/bench-feed-public.der" >"$value" && request_field keys "$value"
    printf '8388608' >"$value" && request_field max-feed-bytes "$value"
    printf '%s' "$build/bench/app/bench-feed-ca.pem" >"$value" && request_field ca-file "$value"
    printf '15000' >"$value" && request_field connect-timeout-ms "$value"
    printf '60000' >"$value" && request_field feed-timeout-ms "$value"
    printf 'end 0:\n'
  } >"$request"
  /usr/bin/time -f %M -o "$work/helper-rss" "$helper" --check <"$request" >"$work/helper-answer"
  grep -q '^result [0-9]*:\(fetched\|failed\)$' "$work/helper-answer" || return 1
  cat "$work/helper-rss"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "== Frames of the page (headless, 1280 x 720), median of 5 repetitions"
"$frame_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/frames.json" --benchmark_out_format=json
median_of() {
  jq -r --arg name "$1_median" --arg key "$2" \
    '.benchmarks[] | select(.name == $name) | .[$key]' "$work/frames.json"
}

start_xvfb
with_loopback=
if [[ -x $loopback ]] && start_feed_host "$build" "$work"; then with_loopback=yes; fi
load_before=$(load)
echo
echo "== Start-up, clicks and memory under Xvfb on $DISPLAY: $runs runs each, alternating, after"
echo "   one warm-up run each (load average $load_before)"
probe_bare --settle-ms 300 >/dev/null || true
probe_floor --settle-ms 300 "${clicks[@]}" >/dev/null || true
probe_page --settle-ms 300 "${clicks[@]}" >/dev/null || true
[[ -z $with_loopback ]] || probe_loopback --settle-ms 300 "${clicks[@]}" >/dev/null || true
# record NAME LINE...: keeps a run's line; a run that failed is reported and left out.
record() {
  local name=$1 label=$2
  shift 2
  local line
  if line=$("$@" 2>"$work/probe.err"); then
    echo "$line" >>"$work/$name.runs"
    echo "run $run  $label $line"
  else
    echo "run $run  $label FAILED: $(tr '\n' ' ' <"$work/probe.err" | cut -c1-400)"
    failures=$((failures + 1))
  fi
}
failures=0
for run in $(seq "$runs"); do
  record bare "window:" probe_bare --settle-ms 300
  record floor "floor: " probe_floor --settle-ms 300 "${clicks[@]}"
  record page "page:  " probe_page --settle-ms 300 "${clicks[@]}"
  [[ -z $with_loopback ]] || record loopback "nginx: " probe_loopback --settle-ms 300 "${clicks[@]}"
  echo "run $run  load=$(load | tr ' ' ,)"
done
values() { while read -r line; do field "$line" "$2"; done <"$work/$1.runs"; }
medians() { values "$1" "$2" | median; }

echo
echo "== Idle for ${idle_seconds} s after the first frame (1 s to settle first, after the clicks)"
bare_idle=$(probe_bare --settle-ms 1000 --idle-seconds "$idle_seconds" || echo failed)
floor_idle=$(probe_floor --settle-ms 1000 "${clicks[@]}" --presses 1 --idle-seconds "$idle_seconds" ||
  echo failed)
page_idle=$(probe_page --settle-ms 1000 "${clicks[@]}" --presses 1 --idle-seconds "$idle_seconds" ||
  echo failed)
echo "window: $bare_idle"
echo "floor:  $floor_idle"
echo "page:   $page_idle"
if [[ -n $with_loopback ]]; then
  loopback_idle=$(probe_loopback --settle-ms 1000 "${clicks[@]}" --presses 1 \
    --idle-seconds "$idle_seconds" || echo failed)
  echo "nginx:  $loopback_idle"
fi
load_after=$(load)

frame_us=$(median_of BM_RebuildRelayoutRepaint real_time)
open_us=$(median_of BM_OpenPage real_time)
repaint_us=$(median_of BM_RelayoutRepaintEverything real_time)
press_us=$(median_of BM_Press real_time)
press_px=$(median_of BM_Press press_damaged_px)
press_pct=$(median_of BM_Press press_damaged_pct)
bare_first=$(medians bare first_frame_ms)
page_first=$(medians page first_frame_ms)
ratio=$(awk -v a="$page_first" -v b="$bare_first" 'BEGIN { printf "%.2f", a / b }')
bare_best=$(values bare first_frame_ms | minimum)
page_best=$(values page first_frame_ms | minimum)
best_ratio=$(awk -v a="$page_best" -v b="$bare_best" 'BEGIN { printf "%.2f", a / b }')
bare_rss=$(medians bare peak_rss_kib)
page_rss=$(medians page peak_rss_kib)
page_idle_cpu=$(field "$page_idle" idle_cpu_ms)
page_wakeups=$(field "$page_idle" idle_wakeups)
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "== Summary (build: $build)"
printf '%-46s %14s %14s %-22s %s\n' "measure" "counter_demo" "bare window" "target" "met"
row() { printf '%-46s %14s %14s %-22s %s\n' "$@"; }
row "frame: rebuild all + relayout + repaint (us)" "$(printf %.0f "$frame_us")" "-" "< 2000 per frame" \
  "$(verdict "$frame_us < 2000")"
row "frame: open the page from nothing (us)" "$(printf %.0f "$open_us")" "-" "< 2000" \
  "$(verdict "$open_us < 2000")"
row "frame: relayout + repaint all (us)" "$(printf %.0f "$repaint_us")" "-" "< 2000" \
  "$(verdict "$repaint_us < 2000")"
row "press: down + up, 2 frames (us)" "$(printf %.0f "$press_us")" "-" "-" "-"
row "press: area repainted (px, % of window)" "$(printf '%.0f (%.2f%%)' "$press_px" "$press_pct")" \
  "-" "only what changed" "$(verdict "$press_pct < 5")"
row "first frame after exec, median (ms)" "$page_first" "$bare_first" "<= 1.5 x bare" \
  "$(verdict "$ratio <= 1.5") (x$ratio)"
row "first frame after exec, best run (ms)" "$page_best" "$bare_best" "<= 1.5 x bare" \
  "$(verdict "$best_ratio <= 1.5") (x$best_ratio)"
row "peak RSS, median (MiB)" "$(kib_to_mib "$page_rss")" "$(kib_to_mib "$bare_rss")" "< 25 MB" \
  "$(verdict "$page_rss * 1024 < 25 * 1000 * 1000")"
row "idle ${idle_seconds} s: CPU (ms)" "$page_idle_cpu" "$(field "$bare_idle" idle_cpu_ms)" "0" \
  "$(verdict "$page_idle_cpu == 0")"
row "idle ${idle_seconds} s: wake-ups (so no frames)" "$page_wakeups" \
  "$(field "$bare_idle" idle_wakeups)" "0" "$(verdict "$page_wakeups == 0")"
row "threads" "$(field "$page_idle" threads)" "$(field "$bare_idle" threads)" "-" "-"
row "ends on SIGTERM" "$(field "$page_idle" ends_on_sigterm)" \
  "$(field "$bare_idle" ends_on_sigterm)" "-" "-"

# versus NAME IDLE-LINE: the program NAME's medians against the bare page's.
versus() {
  local name=$1 idle=$2
  printf '%-38s %14s %14s %8s %-10s %s\n' "measure" "counter_demo" "bare page" "ratio" "target" "met"
  compare() {  # compare LABEL FIELD TARGET-RATIO
    local page floor ratio
    page=$(medians "$name" "$2")
    floor=$(medians floor "$2")
    ratio=$(ratio_of "$page" "$floor")
    printf '%-38s %14s %14s %8s %-10s %s\n' "$1" "$page" "$floor" "x$ratio" "<= x$3" \
      "$(verdict "$ratio <= $3")"
  }
  compare "first frame after exec (ms)" first_frame_ms 1.15
  compare "peak RSS (KiB)" peak_rss_kib 1.15
  compare "PSS after the clicks (KiB)" pss_kib 1.15
  compare "USS after the clicks (KiB)" uss_kib 1.15
  compare "USS written (Private_Dirty, KiB)" uss_dirty_kib 1.15
  compare "press to pixels of the count (ms)" press_ms 1.0
  local wakeups
  wakeups=$(field "$idle" idle_wakeups)
  printf '%-38s %14s %14s %8s %-10s %s\n' "idle ${idle_seconds} s: wake-ups" "$wakeups" \
    "$(field "$floor_idle" idle_wakeups)" "-" "0" "$(verdict "${wakeups:-1} == 0")"
  printf '%-38s %14s %14s %8s %-10s %s\n' "threads" "$(field "$idle" threads)" \
    "$(field "$floor_idle" threads)" "-" "-" "-"
  printf '%-38s %s\n' "network libraries mapped" "$(values "$name" network_libraries | sort -u |
    tr '\n' ' ')"
}

echo
echo "== Against the bare page (medians of $runs alternating runs, $failures of them failed; load"
echo "   average $load_before at the start, $load_after at the end)"
echo "-- the program's start-up check against a closed port"
versus page "$page_idle"
if [[ -n $with_loopback ]]; then
  echo "-- the program's start-up check answered \"up to date\" by nginx on loopback"
  versus loopback "$loopback_idle"
fi

echo
echo "-- the check helper's own peak RSS while it checks (KiB, median of $runs runs; it runs about"
echo "   a second, beside the program)"
if [[ -x $helper ]]; then
  helper_runs() { for _ in $(seq "$runs"); do helper_peak_rss_kib "$1" || echo failed; done; }
  echo "closed port:        $(helper_runs https://127.0.0.1:9/appcast.xml | median)"
  if [[ -n $with_loopback ]]; then
    echo "nginx, whole feed:  $(helper_runs "https://127.0.0.1:$feed_host_port/appcast.xml" | median)"
  fi
fi
