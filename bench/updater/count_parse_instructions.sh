#!/usr/bin/env bash
# Counts the instructions of one feed parse and of one pugixml parse of the same feed with
# callgrind, which the machine's load does not change (times on a shared machine do). The feed has
# RELEASES items (20 by default, the size of a real feed; the benchmark also has 200 and 10000).
# Needs valgrind (Debian package valgrind; not needed to build or test, so install-deps.sh leaves
# it out).
#
#   bench/updater/count_parse_instructions.sh [build-dir] [RELEASES]   (default build/ of the tree)
set -euo pipefail

build=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}
releases=${2:-20}
bench=$build/bench/updater/updater_feed_parse_bench
if [[ ! -x $bench ]]; then
  echo "count_parse_instructions: $bench is missing: build the tree first" >&2
  exit 1
fi
command -v valgrind >/dev/null || { echo "count_parse_instructions: needs valgrind" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# instructions BENCHMARK: instructions per iteration of that benchmark function. The feed is made
# on the first call of feedOf(), inside the function: collection is toggled off there.
instructions() {
  local output collected iterations
  output=$(nice -n 19 valgrind --tool=callgrind --callgrind-out-file="$work/$1.out" \
    --toggle-collect="*::$1(*" --toggle-collect='*feedOf*' \
    "$bench" --benchmark_min_time=0.01 --benchmark_filter="^$1/$releases\$" 2>&1)
  collected=$(sed -n 's/.*Collected : //p' <<<"$output")
  iterations=$(awk -v name="$1/$releases" '$1 == name { print $6 }' <<<"$output")
  echo $((collected / iterations))
}

pugixml=$(instructions pugixmlParse)
ours=$(instructions updaterParseFeed)
awk -v p="$pugixml" -v o="$ours" 'BEGIN {
  printf "pugixml parse:           %8.3f M instructions\n", p / 1e6
  printf "feed parse, model freed: %8.3f M instructions (%.2f x)\n", o / 1e6, o / p
}'
