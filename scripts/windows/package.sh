#!/usr/bin/env bash
# Makes the Windows release archive from a cross build (scripts/windows/build.sh):
#
#   scripts/windows/package.sh BUILD_DIR ARCHIVE.zip
#
# The archive is laid out as the Linux one is, its top level being the installed tree itself:
# bin/ with the program, the install and check helpers and every DLL they need,
# share/counter-demo/fonts/.
# The DLLs are found by reading the executables' import tables (lib/dlls.sh); libcurl and
# libsodium, which the updater loads only when it checks or verifies, are added with what they need
# in turn. Executables and DLLs are stripped.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/windows/lib/prefix.sh"
source "$root/scripts/windows/lib/dlls.sh"

[ $# -eq 2 ] || { echo "usage: scripts/windows/package.sh BUILD_DIR ARCHIVE.zip" >&2; exit 2; }
build="$1"
archive="$(realpath -m "$2")"
case "$archive" in *.zip) ;; *) echo "error: $2: the archive's name must end in .zip" >&2; exit 2 ;; esac
[ -f "$build/CMakeCache.txt" ] || { echo "error: $build is not a build folder" >&2; exit 1; }
windows_require_prefix curl

tree="$(mktemp -d "${TMPDIR:-/tmp}/counter-windows-package.XXXXXX")"
trap 'rm -rf "$tree"' EXIT
cmake --install "$build" --component program --prefix "$tree" >/dev/null
for program in counter-demo.exe updater_install_helper.exe updater_check_helper.exe; do
  [ -f "$tree/bin/$program" ] || { echo "error: the build installs no bin/$program" >&2; exit 1; }
done

loaded_at_run_time=("$windows_prefix/bin/libcurl.dll" "$windows_prefix/bin/libsodium-23.dll")
dlls="$(windows_dlls_needed "$tree"/bin/*.exe "${loaded_at_run_time[@]}")"
cp "${loaded_at_run_time[@]}" "$tree/bin/"
while read -r dll; do cp "$dll" "$tree/bin/"; done <<<"$dlls"
x86_64-w64-mingw32-strip --strip-unneeded "$tree"/bin/*.exe "$tree"/bin/*.dll

# Written beside the target and renamed into place: a failed run leaves no partial archive.
mkdir -p "$(dirname "$archive")"
rm -f "$archive.partial"
(cd "$tree" && zip -qrX "$archive.partial" bin share)
mv -f "$archive.partial" "$archive"
echo "$archive: $(find "$tree/bin" -name '*.dll' | wc -l) DLLs, $(du -sh "$archive" | cut -f1)"
