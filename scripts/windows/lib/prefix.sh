# Sourced by the Windows scripts: where the dependency prefix lives and whether it is complete.
# The prefix is keyed on a hash of the recipe (lib/recipe.sh: every library's pin and build
# steps), so a changed recipe builds into a new prefix and an unchanged one finds the prefix
# already built.
windows_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$windows_dir/lib/recipe.sh"
windows_cache="${XDG_CACHE_HOME:-$HOME/.cache}/counter-windows-deps"
windows_recipe="$(windows_recipe_table)"
windows_recipe_hash="$(sha256sum <<<"$windows_recipe" | cut -c1-12)"
windows_prefix="${COUNTER_WINDOWS_PREFIX:-$windows_cache/$windows_recipe_hash}"
windows_toolchain="$windows_dir/deps/mingw-x86_64.cmake"

# The parts of the tree ported to Windows, and the libraries they (and their tests) need from the
# prefix.
windows_parts=(foundation toolkit updater app tools)
windows_needed_libraries=(googletest pugixml libsodium libarchive curl sdl2 cairo pango)

# The library names from deps/versions.txt, in build order.
windows_libraries() {
  awk '!/^#/ && NF { print $1 }' "$windows_dir/deps/versions.txt"
}

# One line naming what is missing of the libraries named (all when none is) and how to build
# it; fails when anything is.
windows_require_prefix() {
  local missing=() wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || mapfile -t wanted < <(windows_libraries)
  for library in "${wanted[@]}"; do
    [ -f "$windows_prefix/.built/$library" ] || missing+=("$library")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ ! -d "$windows_prefix" ]; then
    echo "error: no Windows dependency prefix at $windows_prefix; make it with: bash scripts/windows/build-deps.sh (seconds from a cached prefix, about an hour from source)" >&2
  else
    echo "error: the Windows dependency prefix $windows_prefix lacks ${missing[*]}; build it with: bash scripts/windows/build-deps.sh" >&2
  fi
  return 1
}
# What the cross builds need in their environment to find the prefix's libraries.
windows_export_environment() {
  export COUNTER_WINDOWS_PREFIX="$windows_prefix"
  export PKG_CONFIG_LIBDIR="$windows_prefix/lib/pkgconfig:$windows_prefix/share/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig"
  export PKG_CONFIG_PATH=""
}

# Where the DLLs of our programs come from, one folder a line: the compiler's runtime (libstdc++,
# libgcc, winpthread) and the dependency prefix. The release archive and the programs of a build
# take their DLLs from them (lib/dlls.sh).
windows_dll_folders() {
  dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)"
  dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")"
  echo "$windows_prefix/bin"
}

# What running the cross-built programs under Wine needs: a Wine prefix of our own beside the
# libraries (made on first use, about 20 s) and Wine's loader, which Debian keeps off PATH. No
# folder goes on Wine's DLL search path: each program finds its DLLs beside it, as it does once
# installed (lib/dlls.sh puts them there in a build).
windows_export_wine_environment() {
  export WINEPREFIX="${COUNTER_WINEPREFIX:-$windows_cache/wine}"
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEARCH=win64
  unset WINEPATH
  windows_wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
  windows_wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
}
