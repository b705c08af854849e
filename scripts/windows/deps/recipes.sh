# Sourced by build-deps.sh: how each library of versions.txt is built (build_<name>, run in the
# library's unpacked source) and the helpers they share. Only functions: the variables they use
# (prefix, host, jobs, work, meson_cross, meson_prefix_cross, windows_toolchain) are the driver's.
#
# Each library's recipe hash (lib/recipe.sh) is taken over its line in versions.txt, its
# build_<name> function, the helpers it calls and the cross files those helpers read, so that a
# change here rebuilds only the libraries it touches. Comments are not part of it.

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
