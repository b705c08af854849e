#!/usr/bin/env bash
# The install's whole crash sweep: every call of a real install that changes the disk, stopped by
# SIGKILL, then failed with EIO, then with ENOSPC (tests/updater/install_sweep/). The test suite
# runs a sample of it; this runs all of it and says how many runs were tried.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" updater_install_sweep_tests
INSTALL_SWEEP=all "$build/tests/updater/updater_install_sweep_tests"
