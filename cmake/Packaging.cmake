# Release packages of the counter program (docs/publishing.md):
# - the .tar.gz archive the updater installs, whose top level is the installed tree itself (bin/
#   and share/, as the updater's installer expects): the program alone;
# - the Debian package counter-demo: the same files under /usr, a desktop entry and an icon, and
#   the marker by which the updater knows that the package manager updates this copy;
# - the Debian package counter-publish: the publisher's tool, for whoever signs releases.
# Install rules name no component unless they are not the program's (see the top CMakeLists.txt).

# The desktop entry and icon are for Linux desktops; the Windows archive has no use for them.
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/counter-demo.desktop
          DESTINATION share/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/counter-demo.svg
          DESTINATION share/icons/hicolor/scalable/apps)
endif()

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

# Debian's packages are made of these components; the archive holds only the program's (see
# packaging/cpack-per-generator.cmake).
set(CPACK_COMPONENTS_ALL program debian_files publisher)
set(CPACK_COMPONENT_PROGRAM_GROUP counter-demo)
set(CPACK_COMPONENT_DEBIAN_FILES_GROUP counter-demo)
set(CPACK_COMPONENT_PUBLISHER_GROUP counter-publish)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-per-generator.cmake)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A Debian revision of our own: the packaging may change without a new release of the program.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${counter_debian_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries themselves (dpkg-shlibdeps), so they cannot drift.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COUNTER-DEMO_PACKAGE_NAME counter-demo)
# libcurl and libsodium are loaded at run time rather than linked, so they are named here.
set(CPACK_DEBIAN_COUNTER-DEMO_PACKAGE_DEPENDS "libcurl4 (>= 7.85), libsodium23 (>= 1.0.18)")
# Each package's synopsis, then its description (packaging/cpack-per-generator.cmake keeps CPack
# from putting the common summary above both).
set(CPACK_DEBIAN_COUNTER-DEMO_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
A one-page counter with a button that counts its presses. It tells of new
releases from a signed update feed; this package's copy is updated by the
package manager.")
set(CPACK_DEBIAN_COUNTER-PUBLISH_PACKAGE_NAME counter-publish)
set(CPACK_DEBIAN_COUNTER-PUBLISH_DESCRIPTION
    "Signs releases and update feeds of Counter Demo
counter-publish makes Ed25519 release keys, signs release archives, writes
update feeds from a folder of archives, signs them and checks them as the
program does.")

# What Debian asks of every package: the copyright and a changelog, compressed as policy says,
# in /usr/share/doc/<package>. The updater's marker says that the package manager owns this copy
# (updater/include/updater/install/installation.h names its place).
set(counter_package_manager dpkg)
foreach(package counter-demo counter-publish)
  if(package STREQUAL "counter-demo")
    set(component debian_files)
  else()
    set(component publisher)
  endif()
  set(DEBIAN_PACKAGE ${package})
  set(DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
  string(TIMESTAMP CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(changelog ${PROJECT_BINARY_DIR}/packaging/${package}/changelog.Debian)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${changelog} @ONLY)
  add_custom_command(OUTPUT ${changelog}.gz
                     COMMAND gzip -9nkf ${changelog}
                     DEPENDS ${changelog}
                     COMMENT "Compressing the Debian changelog of ${package}")
  add_custom_target(${package}-changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
          DESTINATION share/doc/${package} COMPONENT ${component})
endforeach()
set(PACKAGE_MANAGER ${counter_package_manager})
configure_file(${PROJECT_SOURCE_DIR}/packaging/package-managed.in
               ${PROJECT_BINARY_DIR}/packaging/${COUNTER_APP_ID}.package-managed @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${COUNTER_APP_ID}.package-managed
        DESTINATION share/updater COMPONENT debian_files)

include(CPack)
