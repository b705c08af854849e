#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR): the targets named, or everything.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/lib/steps.sh"
targets=()
for target in "$@"; do targets+=(--target "$target"); done
configure() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
}
step "configuring $build" configure
step "building ${*:-everything}" cmake --build "$build" -j "$(nproc)" "${targets[@]}"
