#!/usr/bin/env bash
# Cross-builds the parts of the tree ported to Windows so far, with their tests, into
# build-windows/ (or $WINDOWS_BUILD_DIR), against the libraries scripts/windows/build-deps.sh
# builds. Today that is the foundation; the toolkit, the updater, the program, the install helper
# and counter-publish follow (docs/windows.md).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${WINDOWS_BUILD_DIR:-$root/build-windows}"
source "$root/scripts/lib/steps.sh"
source "$root/scripts/windows/lib/prefix.sh"

parts=(foundation)
# The libraries each part needs from the prefix (its tests need googletest).
needed=(googletest)

bash "$root/scripts/windows/install-tools.sh"
windows_require_prefix "${needed[@]}"
windows_export_environment

configure() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOUNTER_PARTS="$(IFS=";"; echo "${parts[*]}")" \
    -DCOUNTER_BUILD_BENCHMARKS=OFF \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
}
step "configuring $build for Windows (${parts[*]})" configure
jobs="$(nproc)"
[ "$jobs" -le 2 ] || jobs=2
step "building for Windows" cmake --build "$build" -j "$jobs"
