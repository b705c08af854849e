#!/usr/bin/env bash
# The Windows installer as a user gets it, under Wine, for a user whose name no code page holds
# whole: made by scripts/windows/package.sh and signed with a certificate made here, it installs
# silently into that user's %LOCALAPPDATA%\Programs\Counter Demo with no administrator, adds the
# Start-menu shortcut and the entry in the list of installed programs (name, version, publisher,
# icon, size); the program, started from there, shows its window; the
# uninstaller removes program, shortcut and entry, asking nothing, and the updater's state only
# when not told to keep it. A tampered installer fails the signature check.
#
#   installer_test.sh PACKAGE_SCRIPT BUILD_DIR WINE64 OFFLINE_PROGRAM
# Wine's environment (WINEPREFIX, the X display) comes from scripts/windows/test.sh.
set -euo pipefail
package="$1"
build="$2"
wine="$3"
offline_program="$4"
: "${WINEPREFIX:?scripts/windows/test.sh sets WINEPREFIX}"
work="$(mktemp -d "${TMPDIR:-/tmp}/windows-installer.XXXXXX")"
user_name="Zoë Ωμέγα 李"
folders_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
entry_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\org.counterdemo.counter'
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# The user's local application data folder moves to the test user's for the run, and back.
original_local="$("$wine" reg query "$folders_key" /v "Local AppData" | tr -d '\r' |
  sed -n 's/^ *Local AppData *REG_EXPAND_SZ *//p')"
[ -n "$original_local" ] || fail "Wine's prefix names no local application data folder"
cleanup() {
  "$wine" taskkill /f /im counter-demo.exe >/dev/null 2>&1 || true
  "$wine" reg add "$folders_key" /v "Local AppData" /t REG_EXPAND_SZ /d "$original_local" /f \
    >/dev/null 2>&1 || true
  rm -rf "$work" "$WINEPREFIX/drive_c/users/$user_name"
}
trap cleanup EXIT
local_data="$WINEPREFIX/drive_c/users/$user_name/AppData/Local"
mkdir -p "$local_data"
"$wine" reg add "$folders_key" /v "Local AppData" /t REG_EXPAND_SZ \
  /d "C:\\users\\$user_name\\AppData\\Local" /f >/dev/null
tree="$local_data/Programs/Counter Demo"
state="$local_data/org.counterdemo.counter"

# A code-signing certificate of its own authority, made for the test.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Counter Demo test publisher" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/signing-key.pem" -out "$work/signing-cert.pem" 2>/dev/null
chmod 600 "$work/signing-key.pem"
installer="$work/counter-demo-windows-x86_64-installer.exe"
bash "$package" "$build" "$work/counter-demo-windows-x86_64.zip" --installer "$installer" \
  --sign "$work/signing-cert.pem" "$work/signing-key.pem"
verify() {
  osslsigncode verify -CAfile "$work/signing-cert.pem" -in "$1" >"$work/verify.log" 2>&1
}
mkdir "$work/archive"
unzip -q "$work/counter-demo-windows-x86_64.zip" -d "$work/archive"
for file in "$installer" "$work"/archive/bin/*.exe; do
  verify "$file" || { cat "$work/verify.log" >&2; fail "$(basename "$file") carries no valid signature"; }
done
cp "$installer" "$work/tampered.exe"
printf 'x' | dd of="$work/tampered.exe" bs=1 seek=$(($(stat -c %s "$installer") / 2)) conv=notrunc 2>/dev/null
! verify "$work/tampered.exe" || fail "a tampered installer passed the signature check"
echo "ok: the installer and the executables are signed, and a tampered installer fails the check"

install() {
  local started=$SECONDS
  "$wine" "$installer" /S || fail "the silent installer ended with status $?"
  echo "ok: installed in $((SECONDS - started)) s"
  [ -f "$tree/bin/counter-demo.exe" ] && [ -f "$tree/bin/libsodium-23.dll" ] &&
    [ -f "$tree/bin/uninstall.exe" ] || fail "the program is not in $tree"
}
shortcut() {
  find "$WINEPREFIX/drive_c/users" -path '*/Start Menu/Programs/Counter Demo.lnk'
}
entry() {
  "$wine" reg export "$entry_key" "$work/entry.reg" /y >/dev/null 2>&1 || return 1
  iconv -f UTF-16 -t UTF-8 "$work/entry.reg" | tr -d '\r'
}
uninstall() {
  "$wine" "$tree/bin/uninstall.exe" "$@" || fail "the uninstaller ended with status $?"
  # Windows runs it from a copy of itself, which removes the folder it was started from.
  for _ in $(seq 60); do [ -e "$tree" ] || break; sleep 1; done
  [ ! -e "$tree" ] || fail "$tree is still there after uninstalling: $(ls -A "$tree")"
  [ -z "$(shortcut)" ] || fail "the Start-menu shortcut is still there"
  ! entry >/dev/null || fail "the uninstall entry is still there"
  [ -z "$(find "$local_data/Programs" -maxdepth 1 -name 'Counter Demo*')" ] ||
    fail "the updater's files beside the program are still there"
}

install
[ -n "$(shortcut)" ] || fail "no Start-menu shortcut"
entry >"$work/entry.txt" || fail "no uninstall entry"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
windows_tree="C:\\users\\$user_name\\AppData\\Local\\Programs\\Counter Demo"
# A line of the exported entry: the value's backslashes and quotes escaped as .reg files have them.
value_line() {
  printf '"%s"="%s"\n' "$1" "$(printf '%s' "$2" | sed 's/\\/\\\\/g; s/"/\\"/g')"
}
for expected in "$(value_line DisplayName "Counter Demo")" \
  "$(value_line DisplayVersion "$version")" \
  "$(value_line Publisher "Counter Demo maintainers")" \
  "$(value_line InstallLocation "$windows_tree")" \
  "$(value_line DisplayIcon "$windows_tree\\share\\counter-demo\\counter-demo.ico")" \
  "$(value_line QuietUninstallString "\"$windows_tree\\bin\\uninstall.exe\" /S")"; do
  grep -qxF "$expected" "$work/entry.txt" || { cat "$work/entry.txt" >&2; fail "the entry lacks $expected"; }
done
size="$(sed -n 's/^"EstimatedSize"=dword://p' "$work/entry.txt")"
[ -n "$size" ] && [ $((16#$size)) -gt 1000 ] || fail "the entry's size is ${size:-missing}"
echo "ok: Start-menu shortcut and uninstall entry in place"

# The shortcut names the installed program by the shell's item names, in UTF-16, as Explorer
# follows it. (Wine 8's `start` follows a shortcut by its code-page form of the path instead, which
# cannot hold these letters, and hangs: so the program is started from its folder as the shortcut
# names it.)
python3 - "$(shortcut)" "$user_name" <<'CHECK' || fail "the shortcut does not name $tree/bin/counter-demo.exe"
import sys
link = open(sys.argv[1], "rb").read()
names = [sys.argv[2], "Programs", "Counter Demo", "bin", "counter-demo.exe"]
sys.exit(0 if all(name.encode("utf-16-le") in link for name in names) else 1)
CHECK
# The copy that reads its feed from a closed loopback port stands in for the program, so that
# nothing outside the machine is reached.
cp "$offline_program" "$tree/bin/counter-demo.exe"
"$wine" "$tree/bin/counter-demo.exe" >"$work/program.log" 2>&1 &
program_pid=$!
if ! timeout 60 xdotool search --sync --onlyvisible --name '^Counter Demo$' >/dev/null 2>&1; then
  cat "$work/program.log" >&2
  fail "the installed program showed no window titled 'Counter Demo' within 60 s"
fi
echo "ok: the program installed for $user_name starts from there and shows its window"
# Closed as a user closes it, and its update check with it: Windows removes no file of a running
# program.
"$wine" taskkill /im counter-demo.exe >/dev/null 2>&1 || true
for _ in $(seq 30); do kill -0 "$program_pid" 2>/dev/null || break; sleep 1; done
! kill -0 "$program_pid" 2>/dev/null || fail "the program did not end when its window was closed"
for _ in $(seq 30); do
  "$wine" tasklist 2>/dev/null | grep -qi updater_check_helper || break
  sleep 1
done

mkdir -p "$state/settings"
echo "lastCheck=0" >"$state/settings/updater-state"
uninstall /S /KEEPSTATE
[ -f "$state/settings/updater-state" ] || fail "/KEEPSTATE removed the updater's state"
echo "ok: uninstalled, the updater's state kept when asked"
install
uninstall /S
[ ! -e "$state" ] || fail "the updater's state is still there after uninstalling"
echo "ok: uninstalled with the updater's state"
