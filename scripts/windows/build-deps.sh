#!/usr/bin/env bash
# Cross-builds the libraries the Windows program needs from Debian's source packages into a
# prefix outside the clone (see lib/prefix.sh for where). A new prefix is first seeded from the
# closest prefix already made (lib/seed.sh: the project's cache or this machine's), so that only
# the libraries whose recipe changed are built. A library already in the prefix is skipped, so a
# second run does nothing and a failure costs only the library that failed. How each library is
# built is in deps/recipes.sh. About an hour on 2 cores when nothing can be seeded. JOBS (default 2) sets the parallel compiles. Names given
# as arguments build only those libraries (they must not need one that is missing).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../lib/steps.sh"
source "$here/lib/prefix.sh"
source "$here/lib/seed.sh"

jobs="${JOBS:-2}"
host=x86_64-w64-mingw32
prefix="$windows_prefix"
sources="$windows_cache/sources"
work="$prefix.work"
meson_cross="$here/deps/mingw-x86_64.ini"
meson_prefix_cross="$work/prefix.ini"

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

# apt-get source needs deb-src entries: the same mirrors, suites and keys as the machine's own
# deb entries.
ensure_source_entries() {
  local list=/etc/apt/sources.list.d/counter-windows-src.sources
  [ -f "$list" ] && return 0
  local own=/etc/apt/sources.list.d/debian.sources
  if [ ! -f "$own" ]; then
    echo "error: no $own to take the Debian mirror from; add deb-src entries for it by hand" >&2
    return 1
  fi
  sed 's/^Types:.*/Types: deb-src/' "$own" | "${sudo[@]}" tee "$list" >/dev/null
  step "apt-get update (with the deb-src entries)" "${sudo[@]}" apt-get -q update
}

# Prints the revisions worth trying for a pinned version, best first: the pin, then earlier
# revisions of the same upstream version that the mirror lists.
candidate_versions() {
  local package="$1" pinned="$2" upstream="${2%-*}"
  echo "$pinned"
  apt-cache showsrc --only-source "$package" 2>/dev/null | awk '/^Version:/ { print $2 }' |
    sort -u -r -V | while read -r version; do
    if [ "${version%-*}" = "$upstream" ] && [ "$version" != "$pinned" ] &&
      dpkg --compare-versions "$version" lt "$pinned"; then
      echo "$version"
    fi
  done
}

# Unpacks the Debian source of a library into $2 and prints the revision used on stdout.
fetch_source() {
  local package="$1" pinned="$2" destination="$3" upstream="${2%-*}"
  local downloads="$sources/$package"
  mkdir -p "$downloads"
  ensure_source_entries >&2
  local version
  for version in $(candidate_versions "$package" "$pinned"); do
    local dsc="$downloads/${package}_${version}.dsc"
    if [ ! -f "$downloads/.complete-$version" ]; then
      (cd "$downloads" && apt-get source -q --download-only "$package=$version") >&2 || continue
      touch "$downloads/.complete-$version"
    fi
    dpkg-source --no-check -x "$dsc" "$destination" >&2
    echo "$version"
    return 0
  done
  # No Debian revision is complete on the mirror: the upstream tarball alone.
  local orig
  orig="$(find "$downloads" -maxdepth 1 -name "${package}_${upstream}.orig.tar.*" ! -name '*.asc' | head -1)"
  if [ -z "$orig" ]; then
    echo "error: no source of $package $upstream on the mirror" >&2
    return 1
  fi
  mkdir -p "$destination"
  tar -xf "$orig" -C "$destination" --strip-components=1
  echo "$upstream (upstream tarball; Debian's revision is not on the mirror)"
}

build_library() {
  local index="$1" count="$2" name="$3" package="$4" pinned="$5"
  local source_dir="$work/$name" log="$work/$name.log" started=$SECONDS
  echo "[$(date +%T)] [$index/$count] $name ($package $pinned)…"
  rm -rf "$source_dir"
  local version
  if ! version="$(fetch_source "$package" "$pinned" "$source_dir" 2>"$log")"; then
    tail -n 20 "$log" >&2
    echo "error: fetching $package failed (log: $log)" >&2
    return 1
  fi
  [ "$version" = "$pinned" ] || echo "  using $version"
  if ! (cd "$source_dir" && "build_$name") >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "error: building $name failed (whole log: $log); run this script again to resume" >&2
    return 1
  fi
  local seconds=$((SECONDS - started))
  mkdir -p "$prefix/.built" "$prefix/.recipe"
  grep "^$name " <<<"$windows_recipe" | cut -d' ' -f2 >"$prefix/.recipe/$name"
  echo "$version $seconds" >"$prefix/.built/$name"
  rm -rf "$source_dir"
  echo "[$(date +%T)] [$index/$count] $name: done in $seconds s"
}

main() {
  windows_seed_prefix
  mkdir -p "$prefix/.locks" "$work" "$sources"
  write_meson_prefix_cross
  export COUNTER_WINDOWS_PREFIX="$prefix"
  windows_export_environment
  local libraries count index=0 started=$SECONDS built=0 considered=0
  mapfile -t libraries < <(awk '!/^#/ && NF' "$here/deps/versions.txt")
  count=${#libraries[@]}
  for line in "${libraries[@]}"; do
    index=$((index + 1))
    read -r name package pinned <<<"$line"
    if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
    considered=$((considered + 1))
    # Another run building the same library is waited for, and its result taken.
    exec 9>"$prefix/.locks/$name"
    flock 9
    if [ ! -f "$prefix/.built/$name" ]; then
      build_library "$index" "$count" "$name" "$package" "$pinned"
      built=$((built + 1))
    fi
    exec 9>&-
  done
  # The build trees go once every library is in (another run may still be using them).
  windows_require_prefix 2>/dev/null && rm -rf "$work"
  if [ "$built" -eq 0 ]; then
    echo "Windows dependencies: the $considered libraries asked for are built in $prefix already"
  else
    echo "Windows dependencies: built $built libraries into $prefix in $((SECONDS - started)) s"
  fi
}

main "$@"
