#!/usr/bin/env bash
# Counts the instructions of one feed parse and of one pugixml parse of the same 10,000-item feed
# with callgrind, which the machine's load does not change (times on a shared machine do). Needs
# valgrind (Debian package valgrind; not needed to build or test, so install-deps.sh leaves it out).
#
#   bench/updater/count_parse_instructions.sh [build-dir]      (default /work/main/build)
set -euo pipefail

build=${1:-/work/main/build}
bench=$build/bench/updater/updater_feed_parse_bench
if [[ ! -x $bench ]]; then
  echo "count_parse_instructions: $bench is missing: build the tree first" >&2
  exit 1
fi
command -v valgrind >/dev/null || { echo "count_parse_instructions: needs valgrind" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# instructions BENCHMARK: instructions per iteration of that benchmark function. The feed is made
# on the first call of tenThousandItemFeed(), inside the function: collection is toggled off there.
instructions() {
  local output collected iterations
  output=$(nice -n 19 valgrind --tool=callgrind --callgrind-out-file="$work/$1.out" \
    --toggle-collect="*::$1(*" --toggle-collect='*tenThousandItemFeed*' \
    "$bench" --benchmark_min_time=0.01 --benchmark_filter="^$1\$" 2>&1)
  collected=$(sed -n 's/.*Collected : //p' <<<"$output")
  iterations=$(awk -v name="$1" '$1 == name { print $6 }' <<<"$output")
  echo $((collected / iterations))
}

pugixml=$(instructions pugixmlParse)
ours=$(instructions updaterParseFeed)
awk -v p="$pugixml" -v o="$ours" 'BEGIN {
  printf "pugixml parse:          %6.1f M instructions\n", p / 1e6
  printf "feed parse, model freed: %6.1f M instructions (%.2f x)\n", o / 1e6, o / p
}'
