# KAVO_SANITIZE=ON (make test-sanitize): every target built with
# AddressSanitizer and UndefinedBehaviorSanitizer; undefined behaviour aborts
# the test that meets it instead of printing a line nobody reads.
option(KAVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KAVO_SANITIZE)
  # -O1 and line tables only: the reports keep their file and line, the build takes far less time.
  add_compile_options(-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# KAVO_FUZZ=ON (make fuzz, with clang): every library instrumented for
# libFuzzer's coverage and checked by the same two sanitizers; the targets
# under fuzz/ link the fuzzing engine.
option(KAVO_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(KAVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz build needs clang: run it with make fuzz.")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
