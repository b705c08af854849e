# AddressSanitizer + UndefinedBehaviorSanitizer for a checking build, and libFuzzer's coverage for
# the fuzz targets. Unlike warnings these apply to every target of the build: a sanitizer sees
# faults only in code it instrumented, and its runtime must be linked into every executable.
if(COUNTER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "COUNTER_FUZZ needs clang (libFuzzer): configure with "
                        "-DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Fuzzing without the sanitizers would miss most of what it is for.
  set(COUNTER_SANITIZE ON CACHE BOOL "" FORCE)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(COUNTER_SANITIZE)
  # Stop at the first finding of either sanitizer, so that a test fails instead of logging.
  set(counter_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(${counter_sanitizers} -fno-omit-frame-pointer)
  # clang 14 cannot emit the function-type check's prologue for split coroutines ("Cannot
  # represent a difference across sections"); the check concerns calls through mistyped function
  # pointers, which C++ code here does not make.
  add_compile_options($<$<CXX_COMPILER_ID:Clang>:-fno-sanitize=function>)
  add_link_options(${counter_sanitizers})
endif()
