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
