#!/usr/bin/env bash
# Makes the Windows release archive, and its installer when asked, from a cross build
# (scripts/windows/build.sh):
#
#   scripts/windows/package.sh BUILD_DIR ARCHIVE.zip [--installer INSTALLER.exe]
#                              [--sign CERT.pem KEY.pem]
#
# The archive is laid out as the Linux one is, its top level being the installed tree itself:
# bin/ with the program, the install and check helpers, the uninstaller and every DLL they need,
# share/counter-demo/ with the fonts and the program's icon. It is what the updater swaps in;
# the installer (packaging/windows/counter-demo.nsi) puts the same tree in the user's programs
# folder for a first install. With --sign, the executables and the installer carry an
# Authenticode signature.
# The DLLs are found by reading the executables' import tables (lib/dlls.sh); libcurl and
# libsodium, which the updater loads only when it checks or verifies, are added with what they need
# in turn. Executables and DLLs are stripped.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/windows/lib/prefix.sh"
source "$root/scripts/windows/lib/dlls.sh"
source "$root/scripts/windows/lib/authenticode.sh"

usage="usage: scripts/windows/package.sh BUILD_DIR ARCHIVE.zip [--installer INSTALLER.exe] [--sign CERT.pem KEY.pem]"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
build="$1"
archive="$(realpath -m "$2")"
shift 2
installer="" cert="" key=""
while [ $# -gt 0 ]; do
  case "$1" in
    --installer) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; installer="$(realpath -m "$2")"; shift 2 ;;
    --sign) [ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }; cert="$2"; key="$3"; shift 3 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
case "$archive" in *.zip) ;; *) echo "error: $archive: the archive's name must end in .zip" >&2; exit 2 ;; esac
case "$installer" in ""|*.exe) ;; *) echo "error: $installer: the installer's name must end in .exe" >&2; exit 2 ;; esac
[ -f "$build/CMakeCache.txt" ] || { echo "error: $build is not a build folder" >&2; exit 1; }
[ -z "$cert" ] || windows_check_signing_files "$cert" "$key"
windows_require_prefix curl
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"

work="$(mktemp -d "${TMPDIR:-/tmp}/counter-windows-package.XXXXXX")"
cleanup() {
  rm -rf "$work" "$archive.partial"
  [ -z "$installer" ] || rm -f "$installer.partial"
}
trap cleanup EXIT
tree="$work/tree"
cmake --install "$build" --component program --prefix "$tree" >/dev/null
for program in counter-demo.exe updater_install_helper.exe updater_check_helper.exe; do
  [ -f "$tree/bin/$program" ] || { echo "error: the build installs no bin/$program" >&2; exit 1; }
done

mapfile -t loaded_at_run_time < <(windows_dlls_loaded_at_run_time)
dlls="$(windows_dlls_needed "$tree"/bin/*.exe "${loaded_at_run_time[@]}")"
cp "${loaded_at_run_time[@]}" "$tree/bin/"
while read -r dll; do cp "$dll" "$tree/bin/"; done <<<"$dlls"
x86_64-w64-mingw32-strip --strip-unneeded "$tree"/bin/*.exe "$tree"/bin/*.dll

# The icon of the Start-menu shortcut and of the entry in the list of installed programs, drawn
# from the one the Linux desktop uses.
for size in 16 24 32 48 64 256; do
  rsvg-convert -w "$size" -h "$size" "$root/packaging/counter-demo.svg" -o "$work/icon-$size.png"
done
convert "$work"/icon-{16,24,32,48,64,256}.png "$tree/share/counter-demo/counter-demo.ico"

# The uninstaller ships in the tree (the installer's script says why).
makensis -V1 -DUNINSTALLER="$tree/bin/uninstall.exe" -DOUTFILE="$work/unused.exe" \
  "$root/packaging/windows/counter-demo.nsi" >/dev/null
[ -z "$cert" ] || windows_sign "$cert" "$key" "$tree"/bin/*.exe

# Each written beside its target and renamed into place once both are whole: a failed run leaves
# no partial file.
mkdir -p "$(dirname "$archive")"
rm -f "$archive.partial"
(cd "$tree" && zip -qrX "$archive.partial" bin share)
if [ -n "$installer" ]; then
  mkdir -p "$(dirname "$installer")"
  makensis -V1 -DTREE="$tree" -DVERSION="$version" -DOUTFILE="$installer.partial" \
    "$root/packaging/windows/counter-demo.nsi" >/dev/null
  [ -z "$cert" ] || windows_sign "$cert" "$key" "$installer.partial"
  mv -f "$installer.partial" "$installer"
  echo "$installer: $(du -sh "$installer" | cut -f1)"
fi
mv -f "$archive.partial" "$archive"
echo "$archive: $(find "$tree/bin" -name '*.dll' | wc -l) DLLs, $(du -sh "$archive" | cut -f1)"
