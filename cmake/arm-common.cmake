# Shared part of the ARM toolchains: Debian's compiler for the target's ABI (the cross
# compiler, or the native one on a board of that kind), linked statically so that the
# programs run on any processor that executes the target's code, with no system libraries
# of that kind installed. The toolchain file sets:
#   SUITE_TOOLCHAIN_TARGET   its row of the targets table
#   SUITE_ARM_TRIPLE         the compiler's prefix and the cross libraries' folder
#                            (arm-linux-gnueabihf, aarch64-linux-gnu)
#   SUITE_ARM_PROCESSOR      CMake's name of the target processor (arm, aarch64)
#   SUITE_ARM_NATIVE         a pattern of the host processors that build it natively
#   SUITE_ARM_PACKAGE        the Debian package of the cross compiler
# SUITE_EMULATOR is the command the programs run under here ("none" when they run
# natively); ./run.sh and ./test.sh set it from the targets table and the probe. Left unset
# (a tree configured by hand), the table's emulator is used on a host of another kind.
if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "${SUITE_ARM_NATIVE}")
  set(suite_arm_native ON)
else()
  set(suite_arm_native OFF)
endif()
if(NOT DEFINED SUITE_EMULATOR)
  if(suite_arm_native)
    set(SUITE_EMULATOR none)
  else()
    # the table's emulator, as the drivers' one parser of the table reads it
    find_program(SUITE_TABLE_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
    find_program(SUITE_TABLE_PYTHON NAMES python3)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}/../driver
                            ${SUITE_TABLE_PYTHON} -m pibench_driver.targets
                            --field ${SUITE_TOOLCHAIN_TARGET} emulator
                    OUTPUT_VARIABLE SUITE_EMULATOR OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_VARIABLE table_error RESULT_VARIABLE table_status)
    if(NOT table_status EQUAL 0)
      message(FATAL_ERROR "The emulator of ${SUITE_TOOLCHAIN_TARGET} from cmake/targets.tsv: ${table_error}")
    endif()
  endif()
endif()
# the compiler checks' projects read this file again: they get the same emulator
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SUITE_EMULATOR)
if(NOT suite_arm_native)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${SUITE_ARM_PROCESSOR})
  set(CMAKE_FIND_ROOT_PATH /usr/${SUITE_ARM_TRIPLE})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()
if(NOT SUITE_EMULATOR STREQUAL "none" AND NOT SUITE_EMULATOR STREQUAL "")
  separate_arguments(emulator UNIX_COMMAND "${SUITE_EMULATOR}")
  list(GET emulator 0 program)
  find_program(SUITE_EMULATOR_PROGRAM NAMES ${program})
  if(NOT SUITE_EMULATOR_PROGRAM)
    message(FATAL_ERROR "${SUITE_TOOLCHAIN_TARGET} programs run here under ${program} (package qemu-user-static); not found")
  endif()
  list(REMOVE_AT emulator 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SUITE_EMULATOR_PROGRAM} ${emulator})
endif()
if(suite_arm_native)
  find_program(SUITE_ARM_CXX NAMES ${SUITE_ARM_TRIPLE}-g++ g++)
  find_program(SUITE_ARM_CC NAMES ${SUITE_ARM_TRIPLE}-gcc gcc)
else()
  find_program(SUITE_ARM_CXX NAMES ${SUITE_ARM_TRIPLE}-g++)
  find_program(SUITE_ARM_CC NAMES ${SUITE_ARM_TRIPLE}-gcc)
endif()
if(NOT SUITE_ARM_CXX)
  message(FATAL_ERROR "Target ${SUITE_TOOLCHAIN_TARGET} needs ${SUITE_ARM_TRIPLE}-g++ (package ${SUITE_ARM_PACKAGE}); not found")
endif()
set(CMAKE_CXX_COMPILER ${SUITE_ARM_CXX})
set(CMAKE_C_COMPILER ${SUITE_ARM_CC})  # GoogleTest's project also checks a C compiler
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
