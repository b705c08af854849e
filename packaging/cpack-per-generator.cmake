# Read by CPack once per generator. The release archive is the tree the updater installs and
# swaps: only the program's component, without the publisher's tool or Debian's files.
if(CPACK_GENERATOR STREQUAL "TGZ")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_folder)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 project_name)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${build_folder};${project_name};program;/")
endif()
# Each Debian package's description starts with its own synopsis.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
endif()
