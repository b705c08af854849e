# The libraries the toolkit draws, writes text and opens windows with, as imported targets: for
# the toolkit's own build and for programs that link the installed toolkit, which is a static
# library and so needs them too. SDL2 comes from SDL's own CMake package on Windows: its
# pkg-config entry would rename every program's main and make it start through SDL2main's WinMain.
if(WIN32)
  find_package(SDL2 REQUIRED CONFIG)
else()
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  # The accessibility bridge speaks AT-SPI over GDBus (docs/toolkit.md says why).
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
endif()
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pangocairo pangoft2 fontconfig)
