# Sourced by build-deps.sh (after lib/prefix.sh): a prefix that does not exist yet is seeded from
# the closest one already made, so that only the libraries whose recipe changed are built.
# Candidates are the prefixes in the project's cache folder (tarballs named
# counter-windows-deps-<recipe hash>.tar.xz, each with its .sha256 beside it: shared/cache beside
# the clone, the main clone for a linked work tree, or COUNTER_WINDOWS_DEPS_CACHE) and the
# prefixes already on this machine. Each
# says which recipe built each of its libraries: in its .recipe/ folder, or, for a prefix made
# before prefixes recorded it, in cached-prefixes/<hash>.txt. The candidate with the most
# libraries of the current recipe wins; a tarball is used only when its digest matches.
windows_clone="$(git -C "$windows_dir" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)"
windows_clone="$(dirname "${windows_clone:-$windows_dir/../../.git}")"
windows_deps_cache="${COUNTER_WINDOWS_DEPS_CACHE:-$windows_clone/../shared/cache}"

# "name hash" of each library built in the prefix folder given (its markers, or the record kept
# for prefixes made before markers held the recipe).
windows_prefix_folder_recipe() {
  local folder="$1" record name hash
  record="$windows_dir/cached-prefixes/$(basename "$folder").txt"
  if [ -d "$folder/.recipe" ]; then
    for name in "$folder"/.recipe/*; do
      [ -f "$name" ] && echo "$(basename "$name") $(cat "$name")"
    done
  elif [ -f "$record" ]; then
    grep -v '^#' "$record"
  fi | while read -r name hash; do
    [ -f "$folder/.built/$name" ] && echo "$name $hash"
  done
}

# The same for a cached tarball, read without unpacking the libraries themselves.
windows_prefix_tarball_recipe() {
  local tarball="$1" hash folder
  hash="$(basename "$tarball" .tar.xz)"
  hash="${hash#counter-windows-deps-}"
  folder="$(mktemp -d)/$hash"
  mkdir -p "$folder"
  # A prefix made before .recipe/ existed has none: tar says so and fails, having read the rest.
  tar -xJf "$tarball" -C "$folder" --strip-components=1 --wildcards '*/.built/*' '*/.recipe/*' \
    2>/dev/null || true
  windows_prefix_folder_recipe "$folder"
  rm -rf "$(dirname "$folder")"
}

# How many lines of the recipe table given are libraries of the current recipe.
windows_recipe_matches() {
  grep -cxF -f <(echo "$windows_recipe") <<<"$1" || true
}

windows_tarball_intact() {
  local tarball="$1"
  if [ ! -f "$tarball.sha256" ]; then
    echo "warning: $tarball has no .sha256 beside it: not used" >&2
    return 1
  fi
  if ! (cd "$(dirname "$tarball")" && sha256sum --status -c "$(basename "$tarball").sha256"); then
    echo "warning: $tarball does not match its .sha256: not used" >&2
    return 1
  fi
}

# Rewrites the absolute prefix that the text files of a prefix name (pkg-config, CMake and
# libtool files, *-config scripts) to the folder it now is in. Binaries keep the builder's path
# in strings of no consequence (debug names, defaults the program overrides).
windows_relocate_prefix() {
  local folder="$1" target="$2" old pattern replacement
  old="$(sed -n 's/^prefix=//p' "$folder"/lib/pkgconfig/*.pc 2>/dev/null | head -n 1)"
  [ -n "$old" ] && [ "$old" != "$target" ] || return 0
  pattern="$(printf '%s' "$old" | sed 's/[][\\.^$*|]/\\&/g')"
  replacement="$(printf '%s' "$target" | sed 's/[\\&|]/\\&/g')"
  grep -rlIZF -- "$old" "$folder" | xargs -0 -r sed -i "s|$pattern|$replacement|g"
}

# Seeds $windows_prefix when it does not exist yet; says what it kept and what is left to build.
windows_seed_prefix() {
  [ ! -e "$windows_prefix" ] || return 0
  mkdir -p "$(dirname "$windows_prefix")"
  exec 8>"$windows_prefix.seeding.lock"
  flock 8
  if [ -e "$windows_prefix" ]; then exec 8>&-; return 0; fi
  local candidate best="" best_recipe="" best_count=0 recipe count
  for candidate in "$windows_deps_cache"/counter-windows-deps-*.tar.xz "$windows_cache"/*/; do
    candidate="${candidate%/}"
    if [ -f "$candidate" ]; then
      windows_tarball_intact "$candidate" || continue
      recipe="$(windows_prefix_tarball_recipe "$candidate")"
    elif [[ -d "$candidate" && "$(basename "$candidate")" =~ ^[0-9a-f]{12}$ && ! -e "$candidate.work" ]]; then
      recipe="$(windows_prefix_folder_recipe "$candidate")"
    else
      continue
    fi
    count="$(windows_recipe_matches "$recipe")"
    if [ "$count" -gt "$best_count" ]; then
      best="$candidate" best_recipe="$recipe" best_count="$count"
    fi
  done
  if [ -z "$best" ]; then
    echo "Windows dependencies: no cached prefix holds a library of this recipe; all are built from source"
    exec 8>&-
    return 0
  fi
  local staging="$windows_prefix.seeding" name hash kept=() rebuilt=()
  rm -rf "$staging"
  mkdir -p "$staging"
  if [ -f "$best" ]; then
    tar -xJf "$best" -C "$staging" --strip-components=1
  else
    cp -a "$best/." "$staging/"
  fi
  windows_relocate_prefix "$staging" "$windows_prefix"
  rm -rf "$staging/.recipe" "$staging/.locks"
  mkdir -p "$staging/.recipe"
  while read -r name hash; do
    if grep -qxF "$name $hash" <<<"$best_recipe"; then
      echo "$hash" >"$staging/.recipe/$name"
      kept+=("$name")
    else
      rm -f "$staging/.built/$name"
      rebuilt+=("$name")
    fi
  done <<<"$windows_recipe"
  mv "$staging" "$windows_prefix"
  exec 8>&-
  rm -f "$windows_prefix.seeding.lock"
  echo "Windows dependencies: $windows_prefix seeded from $best: ${#kept[@]} libraries kept, ${#rebuilt[@]} to build${rebuilt[*]:+ (${rebuilt[*]})}"
}
