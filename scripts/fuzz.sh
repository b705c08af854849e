#!/usr/bin/env bash
# Fuzzes each target of a COUNTER_FUZZ build for a while, starting from its corpus in
# fuzz/corpus/<target>/. New interesting inputs go to <build>/fuzz/work/<target>/; after a clean
# run, those that reach code the corpus does not are merged into fuzz/corpus/<target>/ (libFuzzer's
# -merge=1), so that the corpus in the repo grows with every run worth committing (docs/fuzzing.md).
# An input that breaks a target is written to <build>/fuzz/findings/ and the script fails.
# Usage: scripts/fuzz.sh <build dir> [seconds per target] [target...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: fuzz.sh <build dir> [seconds per target] [target...]}" && pwd)"
seconds="${2:-30}"
shift $(($# < 2 ? $# : 2))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(ls "$root/fuzz/corpus"))
fi
# The unpacker writes a folder per input; memory is faster than the disk and wears nothing.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

findings="$build/fuzz/findings"
mkdir -p "$findings"
failed=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/fuzz_$target"
  [ -x "$binary" ] || { echo "no fuzz target $binary (configure with -DCOUNTER_FUZZ=ON)" >&2; exit 2; }
  work="$build/fuzz/work/$target"
  log="$findings/$target.log"
  mkdir -p "$work"
  options=(-max_total_time="$seconds" -artifact_prefix="$findings/$target-")
  # A dictionary of the words an input format gives meaning to, where there is one.
  [ -f "$root/fuzz/$target.dict" ] && options+=(-dict="$root/fuzz/$target.dict")
  corpus="$root/fuzz/corpus/$target"
  if "$binary" "${options[@]}" "$work" "$corpus" >"$log" 2>&1; then
    before=$(ls "$corpus" | wc -l)
    "$binary" -merge=1 "$corpus" "$work" >>"$log" 2>&1
    echo "fuzz $target: $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1);" \
      "$(($(ls "$corpus" | wc -l) - before)) inputs added to fuzz/corpus/$target"
  else
    echo "fuzz $target: FAILED, see $log; the input is in $findings/$target-*" >&2
    grep -E 'law broken|ERROR: (AddressSanitizer|libFuzzer)|runtime error|SUMMARY' "$log" >&2 || tail -n 20 "$log" >&2
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz targets with findings: ${failed[*]}" >&2; exit 1; }
