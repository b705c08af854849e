#!/usr/bin/env bash
# Cross-builds the parts of the tree ported to Windows (windows_parts in lib/prefix.sh), with
# their tests, into build-windows/ (or $WINDOWS_BUILD_DIR), against the libraries
# scripts/windows/build-deps.sh builds (run first: it seeds the prefix from the cache and builds
# what is missing; nothing when all is there):
#
#   scripts/windows/build.sh [CMAKE_OPTION...]
#
# Options given (e.g. -DCOUNTER_BUILD_TESTS=OFF, as the release script gives) come after the
# script's own, so they win.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${WINDOWS_BUILD_DIR:-$root/build-windows}"
source "$root/scripts/lib/steps.sh"
source "$root/scripts/windows/lib/prefix.sh"
source "$root/scripts/windows/lib/dlls.sh"

bash "$root/scripts/windows/install-tools.sh"
bash "$root/scripts/windows/build-deps.sh"
windows_export_environment

configure() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOUNTER_PARTS="$(IFS=";"; echo "${windows_parts[*]}")" \
    -DCOUNTER_BUILD_BENCHMARKS=OFF \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST "$@" >/dev/null
}
step "configuring $build for Windows (${windows_parts[*]})" configure "$@"
jobs="$(nproc)"
[ "$jobs" -le 2 ] || jobs=2
step "building for Windows" cmake --build "$build" -j "$jobs"
step "putting the DLLs beside the programs" windows_put_dlls_beside_programs "$build"
