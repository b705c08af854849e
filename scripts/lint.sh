#!/usr/bin/env bash
# Checks the tree against the repo's .clang-format and .clang-tidy, in parallel. Prints each
# finding as file:line:column and fails if there is one.
# Usage: scripts/lint.sh [--format-only] [file...]   (no files: every C++ file git tracks)
# --format-only skips clang-tidy (seconds instead of minutes).
# LINT_BUILD_DIR names the build folder whose compile_commands.json clang-tidy reads (configured
# there, without building, when missing), or several separated by ':', the first that compiles a
# source checking it. Sources no build compiles are named and skipped. LINT_JOBS sets the parallel
# runs (default: the cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
IFS=: read -r -a builds <<<"${LINT_BUILD_DIR:-$root/build-lint}"
build="${builds[0]}"
jobs="${LINT_JOBS:-$(nproc)}"

tidy=1
if [ "${1:-}" = "--format-only" ]; then
  tidy=0
  shift
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi

if [ $tidy -eq 1 ] && [ ! -f "$build/compile_commands.json" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi

status=0
format_findings="$(printf '%s\n' "${files[@]}" |
  xargs -r -P "$jobs" -n 16 clang-format --dry-run --Werror 2>&1 | grep -E '^[^ ].*:[0-9]+:[0-9]+: ' || true)"
if [ -n "$format_findings" ]; then
  echo "clang-format (fix with: clang-format -i <file>):"
  echo "$format_findings" | sed "s|^$root/||" | sort -u
  status=1
fi

# clang-tidy reads the sources with their compile commands and reports findings in the tree's own
# headers too (each once).
mapfile -t sources < <(printf '%s\n' "${files[@]}" | grep -E '\.cpp$' || true)
if [ $tidy -eq 1 ] && [ ${#sources[@]} -gt 0 ]; then
  build_options=()
  for each in "${builds[@]}"; do build_options+=(--build "$each"); done
  if ! tidy_findings="$(python3 "$root/scripts/lib/clang_tidy_cached.py" "${build_options[@]}" \
        --jobs "$jobs" --headers "${sources[@]}")"; then
    echo "clang-tidy:"
    echo "$tidy_findings"
    status=1
  fi
fi
exit $status
