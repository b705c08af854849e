# Included right after the top-level project() when a build gives
#   -DCMAKE_PROJECT_CounterDemo_INCLUDE=<source>/packaging/release-version.cmake
#   -DCOUNTER_RELEASE_VERSION=<version>
# and makes <version> the project's version, so a release can be built at a new version without
# editing CMakeLists.txt (scripts/make-release.sh does this).
if(DEFINED COUNTER_RELEASE_VERSION AND NOT COUNTER_RELEASE_VERSION STREQUAL "")
  if(NOT COUNTER_RELEASE_VERSION MATCHES "^[0-9][A-Za-z0-9.+~]*$")
    message(FATAL_ERROR "COUNTER_RELEASE_VERSION '${COUNTER_RELEASE_VERSION}' is not a version "
                        "(a digit, then letters, digits, '.', '+' or '~')")
  endif()
  set(PROJECT_VERSION ${COUNTER_RELEASE_VERSION})
  set(CMAKE_PROJECT_VERSION ${COUNTER_RELEASE_VERSION})
  set(${PROJECT_NAME}_VERSION ${COUNTER_RELEASE_VERSION})
endif()
