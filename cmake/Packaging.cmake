# Release packages of the counter program (docs/publishing.md): the .tar.gz archive the updater
# installs, whose top level is the installed tree itself (bin/ and share/, as the updater's
# installer expects), and a Debian package with a desktop entry and an icon.

install(FILES ${PROJECT_SOURCE_DIR}/packaging/counter-demo.desktop
        DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/counter-demo.svg
        DESTINATION share/icons/hicolor/scalable/apps)

# The feed's architecture names (docs/feed-format.md) and Debian's.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(counter_feed_arch x86_64)
  set(counter_debian_arch amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(counter_feed_arch arm64)
  set(counter_debian_arch arm64)
else()
  set(counter_feed_arch ${CMAKE_SYSTEM_PROCESSOR})
  set(counter_debian_arch ${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_PACKAGE_NAME counter-demo)
set(CPACK_PACKAGE_VENDOR "Counter Demo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Counts button presses; keeps itself up to date")
set(CPACK_PACKAGE_CONTACT "Counter Demo maintainers <maintainers@counterdemo.org>")
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_SOURCE_GENERATOR "")
# The archive's name is what the publisher's tool reads the version and platform from.
set(CPACK_PACKAGE_FILE_NAME counter-demo-${PROJECT_VERSION}-linux-${counter_feed_arch})
# The installer swaps the archive's top level in as the installed tree: no wrapping folder.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${counter_debian_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Library dependencies come from the binary itself (dpkg-shlibdeps), so they cannot drift; libcurl
# is loaded at run time rather than linked, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85)")

include(CPack)
