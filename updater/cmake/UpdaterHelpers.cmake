# updater_install_helpers(DESTINATION <folder> [COMPONENT <component>])
#
# Installs the updater's two helper programs, the check helper and the install helper, into
# DESTINATION: the folder the application itself is installed to (bin), since the updater looks
# for them beside the running program. Installed without them, an application's checks fail with
# a message that says so, and it cannot install an update by itself.
function(updater_install_helpers)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "DESTINATION;COMPONENT" "")
  if(NOT arg_DESTINATION)
    message(FATAL_ERROR "updater_install_helpers(): DESTINATION is required")
  endif()
  set(component "")
  if(arg_COMPONENT)
    set(component COMPONENT ${arg_COMPONENT})
  endif()
  install(PROGRAMS $<TARGET_FILE:counter::updater_check_helper>
                   $<TARGET_FILE:counter::updater_install_helper>
          DESTINATION ${arg_DESTINATION} ${component})
endfunction()
