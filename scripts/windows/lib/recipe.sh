# Sourced by lib/prefix.sh: the recipe hashes. A library's hash is taken over what decides how it
# is built: its line in deps/versions.txt (source package and pinned version), its build_<name>
# function in deps/recipes.sh, the helpers that function calls in turn and the cross file each
# build system reads. Functions are hashed as bash prints them (declare -f), so comments and
# layout do not count. The prefix's hash is taken over every library's, so a recipe change makes
# a new prefix, and the libraries whose own hash is unchanged can be taken from an older one
# (lib/seed.sh). Written with few processes: every Windows script computes it.
source "$windows_dir/deps/recipes.sh"

# The helpers of deps/recipes.sh that build functions call, and the file each one reads beside
# its own code.
windows_recipe_helpers=(meson_build cmake_build autotools_build configure_for_windows
  keep_generated_build_files write_meson_prefix_cross)
declare -A windows_recipe_helper_files=(
  [meson_build]="$windows_dir/deps/mingw-x86_64.ini"
  [cmake_build]="$windows_dir/deps/mingw-x86_64.cmake"
)

# Writes what the library's hash is taken over into the file given.
windows_write_library_recipe() {
  local name="$1" package="$2" pinned="$3" file="$4" pending=("build_$1") done=" "
  local function body helper
  echo "$name $package $pinned" >"$file"
  while [ ${#pending[@]} -gt 0 ]; do
    function="${pending[0]}"
    pending=("${pending[@]:1}")
    [[ "$done" != *" $function "* ]] || continue
    done+="$function "
    declare -f "$function" >"$file.function" ||
      { echo "error: scripts/windows/deps/recipes.sh has no $function" >&2; return 1; }
    IFS= read -r -d '' body <"$file.function" || true
    echo "$body" >>"$file"
    [ -z "${windows_recipe_helper_files[$function]:-}" ] ||
      cat "${windows_recipe_helper_files[$function]}" >>"$file"
    for helper in "${windows_recipe_helpers[@]}"; do
      if [[ "$body" =~ (^|[^[:alnum:]_])$helper([^[:alnum:]_]|$) ]]; then pending+=("$helper"); fi
    done
  done
  rm -f "$file.function"
}

# "name hash" a line for every library of deps/versions.txt, in build order.
windows_recipe_table() {
  local folder names=() name package pinned hash status=0
  folder="$(mktemp -d)"
  while read -r name package pinned; do
    [[ -n "$name" && "$name" != \#* ]] || continue
    names+=("$name")
    windows_write_library_recipe "$name" "$package" "$pinned" "$folder/$name" || status=1
  done <"$windows_dir/deps/versions.txt"
  if [ "$status" -eq 0 ]; then
    (cd "$folder" && sha256sum -- "${names[@]}") | while read -r hash name; do
      echo "$name ${hash:0:12}"
    done
  fi
  rm -rf "$folder"
  return "$status"
}
