# Target x86: 32-bit x86 programs with x87 floating point, made by the machine's own g++ with
# -m32 (Debian: lib32stdc++-12-dev, libc6-dev-i386, lib32gcc-12-dev). They run natively.
find_program(SUITE_X86_CXX NAMES g++)
if(NOT SUITE_X86_CXX)
  message(FATAL_ERROR "Target x86 needs g++ with 32-bit libraries; none found")
endif()
set(CMAKE_CXX_COMPILER ${SUITE_X86_CXX})
set(CMAKE_C_COMPILER gcc)  # GoogleTest's project also checks a C compiler
set(SUITE_X86_FLAGS "-m32 -march=i686 -mfpmath=387")
# Without gcc-multilib (which conflicts with the ARM cross compiler, so installing one removes
# the other) nothing puts the kernel's asm/ headers on the 32-bit include path; the 64-bit
# ones serve both and are searched last, so a tree builds the same with or without it.
if(EXISTS /usr/include/x86_64-linux-gnu/asm)
  string(APPEND SUITE_X86_FLAGS " -idirafter /usr/include/x86_64-linux-gnu")
endif()
set(CMAKE_CXX_FLAGS_INIT "${SUITE_X86_FLAGS}")
set(CMAKE_C_FLAGS_INIT "${SUITE_X86_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
