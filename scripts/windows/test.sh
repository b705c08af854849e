#!/usr/bin/env bash
# Cross-builds what is ported to Windows (scripts/windows/build.sh, which makes the dependency
# prefix first when it is missing) and runs its tests under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${WINDOWS_BUILD_DIR:-$root/build-windows}"
source "$root/scripts/lib/steps.sh"
source "$root/scripts/windows/lib/prefix.sh"

WINDOWS_BUILD_DIR="$build" bash "$root/scripts/windows/build.sh"
windows_export_wine_environment
# One Wine server for the whole run rather than one per test, stopped again at the end, and one
# X server for the tests with real windows: Wine's desktop stays on the display it started on.
mkdir -p "$WINEPREFIX"
"$windows_wineserver" -k 2>/dev/null || true
display_file="$(mktemp)"
exec 3>"$display_file"
Xvfb -displayfd 3 -br -screen 0 3200x1800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export COUNTER_WINE_DISPLAY=":$(head -n 1 "$display_file")" DISPLAY=":$(head -n 1 "$display_file")"
rm -f "$display_file"
"$windows_wineserver" -p 2>/dev/null || true
trap '"$windows_wineserver" -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
step "starting Wine ($WINEPREFIX)" "$windows_wine" cmd /c exit 0
# Wine's desktop process, started and held up for the run by a program of ours whose output goes
# to a file: a desktop process started by a test would hold that test's output pipe open, and
# CTest would wait for it until the test's timeout (tests/support/wine/desktop_keeper.cpp).
# Wine's server ends it with the run.
keeper_log="$(mktemp)"
"$windows_wine" "$build/tests/wine_desktop_keeper.exe" </dev/null >"$keeper_log" 2>&1 &
for _ in $(seq 300); do grep -q "desktop up" "$keeper_log" && break; sleep 0.1; done
grep -q "desktop up" "$keeper_log" || { cat "$keeper_log" >&2; echo "error: Wine's desktop did not start" >&2; exit 1; }
rm -f "$keeper_log"
jobs="$(nproc)"
[ "$jobs" -le 2 ] || jobs=2
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
