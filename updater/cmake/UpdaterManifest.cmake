# updater_add_manifest(<target>
#   APP_ID <reverse-domain id>        e.g. org.example.counter
#   DISPLAY_NAME <name shown to users>
#   VERSION <running version>         in the order of docs/updater.md
#   PUBLIC_KEYS <hex> [<hex>...]      Ed25519 public keys (64 hex digits each); several while a
#                                     key is being rotated
#   [CHANNELS <name>...]              release channels besides the default one
#   [CA_FILE <path>])                 certificate authorities to trust instead of the system's,
#                                     for a host with a private authority
#
# Generates the application's identity as a source file of <target>, so that it comes from the
# build and never from the program's code. updater::applicationManifest() returns it. A copy of
# the check helper is put beside <target> in the build tree, where the updater looks for it.
function(updater_add_manifest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "APP_ID;DISPLAY_NAME;VERSION;CA_FILE" "PUBLIC_KEYS;CHANNELS")
  foreach(required APP_ID DISPLAY_NAME VERSION PUBLIC_KEYS)
    if(NOT arg_${required})
      message(FATAL_ERROR "updater_add_manifest(${target}): ${required} is required")
    endif()
  endforeach()
  if(NOT arg_APP_ID MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$")
    message(FATAL_ERROR "updater_add_manifest(${target}): APP_ID '${arg_APP_ID}' may hold only "
                        "letters, digits, '.', '_' and '-'")
  endif()
  if(NOT arg_VERSION MATCHES "^[0-9][A-Za-z0-9._+~-]*$")
    message(FATAL_ERROR "updater_add_manifest(${target}): VERSION '${arg_VERSION}' is not a version")
  endif()
  if(arg_DISPLAY_NAME MATCHES "[\"\\\\]")
    message(FATAL_ERROR "updater_add_manifest(${target}): DISPLAY_NAME must not hold quotes or backslashes")
  endif()

  set(keys "")
  foreach(key IN LISTS arg_PUBLIC_KEYS)
    if(NOT key MATCHES "^[0-9a-fA-F]+$")
      message(FATAL_ERROR "updater_add_manifest(${target}): public key '${key}' is not hex")
    endif()
    string(LENGTH "${key}" keyLength)
    if(NOT keyLength EQUAL 64)
      message(FATAL_ERROR "updater_add_manifest(${target}): public key '${key}' is not 32 bytes")
    endif()
    string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1," bytes "${key}")
    string(APPEND keys "      PublicKey{${bytes}},\n")
  endforeach()
  set(channels "")
  foreach(channel IN LISTS arg_CHANNELS)
    if(NOT channel MATCHES "^[A-Za-z0-9._-]+$")
      message(FATAL_ERROR "updater_add_manifest(${target}): channel '${channel}' is not a plain name")
    endif()
    string(APPEND channels "\"${channel}\", ")
  endforeach()

  if(arg_CA_FILE MATCHES "[\"\\\\]")
    message(FATAL_ERROR "updater_add_manifest(${target}): CA_FILE must not hold quotes or backslashes")
  endif()

  set(UPDATER_APP_ID "${arg_APP_ID}")
  set(UPDATER_DISPLAY_NAME "${arg_DISPLAY_NAME}")
  set(UPDATER_VERSION "${arg_VERSION}")
  set(UPDATER_PUBLIC_KEYS "${keys}")
  set(UPDATER_CHANNELS "${channels}")
  set(UPDATER_CA_FILE "${arg_CA_FILE}")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_updater_manifest.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/manifest.cpp.in ${output} @ONLY)
  target_sources(${target} PRIVATE ${output})
  target_link_libraries(${target} PRIVATE counter::updater_core)
  # The application finds the check helper beside itself, in the build tree as when installed
  # (updater_install_helpers() installs it there). The helper is built first when it is built
  # with the application, rather than taken from an installed package.
  get_target_property(helper counter::updater_check_helper ALIASED_TARGET)
  if(helper)
    add_dependencies(${target} ${helper})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:counter::updater_check_helper>
            $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
