# toolkit_add_fonts(<target>
#   DESTINATION <folder>            where the program's fonts are installed, relative to the
#                                   install prefix: share/<program>/fonts
#   [RUNTIME_DESTINATION <folder>]  where the program itself is installed (default: bin)
#   [COMPONENT <component>]         the install component of the fonts
#   [FOLDER_ONLY])                  only build the folder's place into <target>: for another build
#                                   of a program whose fonts another target copies and installs
#
# The toolkit draws only with the fonts that ship with the program, so that text looks the same
# on every machine. This installs the toolkit's fonts to DESTINATION, builds into <target> where
# they are relative to the program, and copies them into fonts/ beside <target> in the build tree:
# the program finds them when run from the build tree and once installed, wherever the installed
# tree is moved.
function(toolkit_add_fonts target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FOLDER_ONLY" "DESTINATION;RUNTIME_DESTINATION;COMPONENT"
                        "")
  if(NOT arg_DESTINATION)
    message(FATAL_ERROR "toolkit_add_fonts(${target}): DESTINATION is required")
  endif()
  if(NOT arg_RUNTIME_DESTINATION)
    set(arg_RUNTIME_DESTINATION bin)
  endif()
  foreach(folder DESTINATION RUNTIME_DESTINATION)
    if(IS_ABSOLUTE "${arg_${folder}}")
      message(FATAL_ERROR "toolkit_add_fonts(${target}): ${folder} '${arg_${folder}}' must be "
                          "relative to the install prefix, or the installed tree could not move")
    endif()
    if(arg_${folder} MATCHES "[\"\\\\]")
      message(FATAL_ERROR "toolkit_add_fonts(${target}): ${folder} must not hold quotes or "
                          "backslashes")
    endif()
  endforeach()

  file(RELATIVE_PATH TOOLKIT_PROGRAM_FONT_FOLDER "/${arg_RUNTIME_DESTINATION}" "/${arg_DESTINATION}")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_program_fonts.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/program_fonts.cpp.in ${output} @ONLY)
  target_sources(${target} PRIVATE ${output})
  target_link_libraries(${target} PRIVATE counter::toolkit)
  if(arg_FOLDER_ONLY)
    return()
  endif()

  get_target_property(fonts counter::toolkit TOOLKIT_FONT_FILES)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/fonts
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${fonts} $<TARGET_FILE_DIR:${target}>/fonts
    VERBATIM)
  set(component "")
  if(arg_COMPONENT)
    set(component COMPONENT ${arg_COMPONENT})
  endif()
  install(FILES ${fonts} DESTINATION ${arg_DESTINATION} ${component})
endfunction()
