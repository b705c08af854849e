# Sourced by the Windows scripts (after lib/prefix.sh): the DLLs a Windows program needs beside
# it, read from the import tables of its executables and, in turn, of every DLL found, so that
# the list follows the libraries as they are built rather than a list kept by hand.

# Windows' own DLLs, which a program never ships: Wine provides one of each under the same name.
windows_system_dll_folder="/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"

# The DLL files (full paths, one a line, each once) that the given executables or DLLs import,
# directly or through another DLL of ours. A DLL that is neither ours nor Windows' own is an
# error naming it and who imports it.
windows_dlls_needed() {
  local -A seen=()
  local queue=("$@") folders=() file name key found folder
  mapfile -t folders < <(windows_dll_folders)
  while [ ${#queue[@]} -gt 0 ]; do
    file="${queue[0]}"
    queue=("${queue[@]:1}")
    [ -f "$file" ] || { echo "error: $file: no such file" >&2; return 1; }
    while read -r name; do
      key="${name,,}"  # Windows' names are case-blind
      [ -z "${seen[$key]:-}" ] || continue
      seen[$key]=1
      found=""
      for folder in "${folders[@]}"; do
        found="$(find "$folder" -maxdepth 1 -iname "$name" -print -quit)"
        [ -z "$found" ] || break
      done
      if [ -n "$found" ]; then
        echo "$found"
        queue+=("$found")
      elif [ -z "$(find "$windows_system_dll_folder" -maxdepth 1 -iname "$name" -print -quit)" ]; then
        echo "error: $(basename "$file") needs $name, which is neither in the dependency prefix nor one of Windows' own DLLs" >&2
        return 1
      fi
    done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
  done
}

# The DLLs the updater loads by name only while it runs (libcurl when it checks, libsodium while it
# works out a digest or signature), so that no import table names them.
windows_dlls_loaded_at_run_time() {
  echo "$windows_prefix/bin/libcurl.dll"
  echo "$windows_prefix/bin/libsodium-23.dll"
}

# Puts beside the programs of a cross build (every folder under BUILD holding an .exe) the DLLs
# they need, as the release archive has them beside its programs: the programs load libraries
# only from their own folder and the system's (foundation/library_search.h), so the tests run
# them as they ship, with no folder of ours on Wine's search path. Hard links where the file
# system allows; a DLL already in place and the same is left alone.
windows_put_dlls_beside_programs() {
  local build="$1" programs=() folders=() dlls=() runtime=() folder dll
  mapfile -t programs < <(find "$build" -name '*.exe' -not -path '*/CMakeFiles/*')
  [ ${#programs[@]} -gt 0 ] || return 0
  mapfile -t runtime < <(windows_dlls_loaded_at_run_time)
  mapfile -t dlls < <(windows_dlls_needed "${programs[@]}" "${runtime[@]}")
  dlls+=("${runtime[@]}")
  mapfile -t folders < <(printf '%s\n' "${programs[@]}" | xargs -d '\n' dirname | sort -u)
  for folder in "${folders[@]}"; do
    for dll in "${dlls[@]}"; do
      cmp -s "$dll" "$folder/${dll##*/}" 2>/dev/null && continue
      ln -f "$dll" "$folder/" 2>/dev/null || cp -f "$dll" "$folder/"
    done
  done
}
