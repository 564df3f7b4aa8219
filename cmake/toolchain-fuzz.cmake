# Target fuzz: the fuzz targets of the suite's readers and parsers, made by the machine's own
# clang++ with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (the sanitizers
# come from the preset, libFuzzer from cmake/fuzz.cmake).
find_program(SUITE_FUZZ_CXX NAMES clang++)
if(NOT SUITE_FUZZ_CXX)
  message(FATAL_ERROR "Target fuzz needs clang++ (package clang); none found")
endif()
set(CMAKE_CXX_COMPILER ${SUITE_FUZZ_CXX})
