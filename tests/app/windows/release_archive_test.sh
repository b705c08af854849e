#!/usr/bin/env bash
# The Windows release archive holds everything the program needs: made from this build by
# scripts/windows/package.sh, unpacked into a fresh folder whose name has spaces and letters
# outside any code page, and started from there under Wine with no other DLL folder on Wine's
# search path, the program shows its window (its fonts and DLLs found in that folder); without one
# of its fonts it ends with status 1 and names the file. The archive's program is swapped for the copy
# built to read its feed from a closed loopback port (the same code and imports), so that the
# test reaches nothing outside the machine.
#
#   release_archive_test.sh PACKAGE_SCRIPT BUILD_DIR WINE64 OFFLINE_PROGRAM
# Wine's environment (WINEPREFIX, the X display) comes from scripts/windows/test.sh.
set -euo pipefail
package="$1"
build="$2"
wine="$3"
offline_program="$4"
work="$(mktemp -d "${TMPDIR:-/tmp}/windows-archive.XXXXXX")"
program_pid=""
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

bash "$package" "$build" "$work/counter-demo-windows-x86_64.zip"
unpacked="$work/Zoë Ωμέγα 李/Counter Demo"
mkdir -p "$unpacked"
unzip -q "$work/counter-demo-windows-x86_64.zip" -d "$unpacked"
program="$unpacked/bin/counter-demo.exe"
cp "$offline_program" "$program"

# Only the archive's own DLLs, and a working folder on Wine's C: drive, where the build tree's
# font folder (the program's last resort when run from a build) cannot be reached.
export WINEPATH=""
cd "${WINEPREFIX:?scripts/windows/test.sh sets WINEPREFIX}/drive_c"

"$wine" "$program" >"$work/program.log" 2>&1 &
program_pid=$!
window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Counter Demo$' 2>/dev/null | head -n 1 || true)"
if [ -z "$window" ]; then
  cat "$work/program.log" >&2
  echo "FAILED: the unpacked program showed no window titled 'Counter Demo' within 60 s" >&2
  exit 1
fi
echo "ok: the unpacked program shows its window"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""

rm "$unpacked/share/counter-demo/fonts/Roboto-Medium.ttf"
status=0
timeout 60 "$wine" "$program" >"$work/no-font.log" 2>&1 || status=$?
if [ "$status" -eq 1 ] && grep -q "Roboto-Medium.ttf" "$work/no-font.log"; then
  echo "ok: without a font the program names it and ends with status 1"
else
  cat "$work/no-font.log" >&2
  echo "FAILED: without Roboto-Medium.ttf the program ended with status $status" >&2
  exit 1
fi
