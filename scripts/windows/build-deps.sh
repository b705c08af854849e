#!/usr/bin/env bash
# Cross-builds the libraries the Windows program needs from Debian's source packages into a
# prefix outside the clone (see lib/prefix.sh for where). A library already in the prefix is
# skipped, so a second run does nothing and a failure costs only the library that failed.
# About an hour on 2 cores when cold. JOBS (default 2) sets the parallel compiles. Names given
# as arguments build only those libraries (they must not need one that is missing).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../lib/steps.sh"
source "$here/lib/prefix.sh"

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
  ensure_source_entries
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

write_meson_prefix_cross() {
  cat >"$meson_prefix_cross" <<EOF
[properties]
pkg_config_libdir = ['$prefix/lib/pkgconfig', '$prefix/share/pkgconfig', '/usr/$host/lib/pkgconfig']

[built-in options]
c_args = ['-I$prefix/include']
cpp_args = ['-I$prefix/include']
c_link_args = ['-L$prefix/lib']
cpp_link_args = ['-L$prefix/lib']
EOF
}

meson_build() {
  meson setup _build --cross-file "$meson_cross" --cross-file "$meson_prefix_cross" \
    --prefix="$prefix" --libdir=lib --buildtype=release -Ddefault_library=shared "$@"
  ninja -C _build -j "$jobs"
  meson install -C _build --no-rebuild
}

cmake_build() {
  local source_dir="$1"
  shift
  cmake -S "$source_dir" -B _build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON "$@"
  cmake --build _build -j "$jobs"
  cmake --install _build
}

# Debian's patches touch configure.ac or Makefile.am in some packages (and, in cairo, the parts
# they include: build/configure.ac.features, test/Makefile.sources), which makes make want to run
# autoconf and automake again (with other versions than the tarball's). The generated files
# shipped in the tarball are used as they are: made older than them, the inputs ask for nothing.
keep_generated_build_files() {
  find . \( -name 'configure.ac*' -o -name configure.in -o -name 'Makefile.am*' \
    -o -name Makefile.sources -o \( -name '*.m4' ! -name aclocal.m4 \) \) \
    -exec touch -d '2000-01-01' {} +
  find . \( -name aclocal.m4 -o -name configure -o -name Makefile.in -o -name 'config.h.in' \) \
    -exec touch {} +
}

configure_for_windows() {
  ./configure --host="$host" --prefix="$prefix" --enable-shared --disable-static \
    CC="$host-gcc-posix" CXX="$host-g++-posix" CFLAGS="-O2" CXXFLAGS="-O2" \
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" "$@"
}

autotools_build() {
  keep_generated_build_files
  configure_for_windows "$@"
  make -j "$jobs"
  make install
}

build_sdl2() { cmake_build . -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF; }

build_pixman() {
  meson_build -Dtests=disabled -Dgtk=disabled -Dlibpng=disabled -Dopenmp=disabled
}

build_libpng() { cmake_build . -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF; }

build_freetype() {
  meson_build -Dharfbuzz=disabled -Dbrotli=disabled -Dpng=enabled -Dzlib=system -Dtests=disabled
}

build_expat() {
  # Debian's security patches test "#if XML_DTD == 1", while CMake's config header defines the
  # feature macros without a value: give them one.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/; s/^#cmakedefine XML_NS$/#cmakedefine XML_NS 1/' \
    expat/expat_config.h.cmake
  cmake_build expat -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_SHARED_LIBS=ON
}

build_fontconfig() {
  meson_build -Ddoc=disabled -Dtests=disabled -Dtools=disabled -Dcache-build=disabled \
    -Dnls=disabled
}

build_cairo() {
  # The Win32 surface for windows, FreeType + fontconfig for text (as on Linux); no X11, no GL,
  # no document surfaces. Only the library is built (src/), not cairo's tests and tools. Its
  # configure adds -D_FORTIFY_SOURCE=2 to the warning flags, which with mingw-w64 needs libssp
  # at link time: taken out of the generated makefile again.
  keep_generated_build_files
  configure_for_windows --enable-win32 --enable-win32-font --enable-ft --enable-fc \
    --enable-png --disable-xlib --disable-xlib-xrender --disable-xcb --disable-gl \
    --disable-glesv2 --disable-egl --disable-glx --disable-wgl --disable-quartz \
    --disable-ps --disable-pdf --disable-svg --disable-script --disable-interpreter \
    --disable-trace --disable-gtk-doc --disable-full-testing
  sed -i 's/-Wp,-D_FORTIFY_SOURCE=2//g' src/Makefile
  make -C src -j "$jobs"
  make -C src install
}

build_libffi() { autotools_build --disable-docs --disable-multi-os-directory; }

build_pcre2() { autotools_build --enable-pcre2-8 --disable-pcre2-16 --disable-pcre2-32; }

build_libintl() {
  # GNU gettext's libintl alone: the runtime part's intl/ directory (its build files use the
  # whole tree's m4/, so all of them are kept).
  keep_generated_build_files
  cd gettext-runtime
  configure_for_windows --disable-java --disable-csharp --disable-libasprintf \
    --disable-openmp --disable-curses
  make -C intl -j "$jobs"
  make -C intl install
}

build_glib() {
  meson_build -Dtests=false -Dinstalled_tests=false -Dnls=disabled -Dselinux=disabled \
    -Dxattr=false -Dlibmount=disabled -Dman=false -Dgtk_doc=false -Ddtrace=false \
    -Dsystemtap=false -Dsysprof=disabled -Dlibelf=disabled
}

build_fribidi() { meson_build -Ddocs=false; }

build_harfbuzz() {
  meson_build -Dglib=enabled -Dgobject=disabled -Dcairo=disabled -Dchafa=disabled \
    -Dicu=disabled -Dgraphite=disabled -Dfreetype=enabled -Dgdi=disabled \
    -Ddirectwrite=disabled -Dtests=disabled -Dintrospection=disabled -Ddocs=disabled \
    -Dbenchmark=disabled
}

build_pango() {
  # fontconfig + FreeType, as on Linux: the program's own fonts through a private font
  # configuration (docs/windows.md says why). The library alone: not its tools, examples, tests.
  sed -i "/^subdir('\(utils\|examples\|tests\|tools\)')/d" meson.build
  meson_build -Dintrospection=disabled -Dgtk_doc=false -Dinstall-tests=false \
    -Dfontconfig=enabled -Dfreetype=enabled -Dcairo=enabled -Dlibthai=disabled \
    -Dxft=disabled -Dsysprof=disabled
}

build_pugixml() { cmake_build . -DPUGIXML_BUILD_TESTS=OFF; }

build_libsodium() {
  # The Debian source needs its build files generated.
  autoreconf -fi
  configure_for_windows --disable-ssp
  make -j "$jobs"
  make install
}

build_libarchive() {
  # zlib only; CMake 3.25 fails to configure it for mingw, its autotools build works.
  autotools_build --without-openssl --without-xml2 --without-expat --without-lzma \
    --without-zstd --without-lz4 --without-bz2lib --without-libb2 --without-iconv \
    --without-nettle --without-mbedtls --disable-bsdtar --disable-bsdcpio --disable-bsdcat \
    --disable-acl --disable-xattr
}

build_curl() {
  # TLS through Windows' own Schannel, no OpenSSL.
  cmake_build . -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DCURL_DISABLE_LDAP=ON -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DENABLE_MANUAL=OFF -DCURL_ZLIB=ON
}

build_googletest() { cmake_build . -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON; }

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
  mkdir -p "$prefix/.built"
  echo "$version $seconds" >"$prefix/.built/$name"
  rm -rf "$source_dir"
  echo "[$(date +%T)] [$index/$count] $name: done in $seconds s"
}

main() {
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
