# Strict warnings for our own targets only; never set globally so that embedding projects keep
# their own flags.
function(counter_set_warnings target)
  if(COUNTER_WARNINGS)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion -Wnon-virtual-dtor
                                             -Wno-missing-field-initializers)
    if(COUNTER_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
