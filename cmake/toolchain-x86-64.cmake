# Target x86-64: 64-bit x86 programs for the baseline instruction set (SSE2, no AVX, no fused
# multiply-add), so that they run on any 64-bit PC, made by the machine's own g++; double and
# single arithmetic in SSE2 registers, every operation rounded, nothing contracted.
find_program(SUITE_X86_64_CXX NAMES g++)
if(NOT SUITE_X86_64_CXX)
  message(FATAL_ERROR "Target x86-64 needs g++; none found")
endif()
set(CMAKE_CXX_COMPILER ${SUITE_X86_64_CXX})
set(CMAKE_C_COMPILER gcc)  # GoogleTest's project also checks a C compiler
set(SUITE_X86_64_FLAGS "-m64 -march=x86-64 -mtune=generic -mfpmath=sse -ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "${SUITE_X86_64_FLAGS}")
set(CMAKE_C_FLAGS_INIT "${SUITE_X86_64_FLAGS}")
