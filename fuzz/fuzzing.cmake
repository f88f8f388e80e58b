# How the code the fuzz targets reach is built (PCX16_FUZZ=ON): with the same
# coverage instrumentation and sanitizers as the targets. Each library says so
# in its own folder with pcx16_fuzzed(target), or pcx16_fuzzed(target LOOPS)
# for inner loops covered by edge counters alone. Anything linking such a
# library links the sanitizer runtimes. Without PCX16_FUZZ it does nothing.
if(PCX16_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "PCX16_FUZZ needs clang (CXX=clang++) with libFuzzer (libclang-rt-14-dev)")
endif()

set(PCX16_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                     -fno-omit-frame-pointer)
# Tracing every comparison in the loader's inner loops costs most of a run and
# finds nothing the header's few magic values need (the targets' own
# comparisons are traced).
set(PCX16_FUZZ_LOOP_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                          -fno-omit-frame-pointer -fsanitize-coverage=inline-8bit-counters,pc-table)

function(pcx16_fuzzed target)
  if(NOT PCX16_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "LOOPS" "" "" ${ARGN})
  if(F_LOOPS)
    target_compile_options(${target} PRIVATE ${PCX16_FUZZ_LOOP_FLAGS})
  else()
    target_compile_options(${target} PRIVATE ${PCX16_FUZZ_FLAGS})
  endif()
  target_link_options(${target} INTERFACE -fsanitize=address,undefined)
endfunction()
