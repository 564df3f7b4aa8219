# Target armv7: 32-bit Cortex-A7 programs, hard-float ABI; each build adds its -mfpu
# (vfpv4 or neon-vfpv4). Under qemu they run on an emulated Cortex-A7.
set(SUITE_TOOLCHAIN_TARGET armv7)
set(SUITE_ARM_TRIPLE arm-linux-gnueabihf)
set(SUITE_ARM_PROCESSOR arm)
set(SUITE_ARM_NATIVE "^(arm|ARM)")
set(SUITE_ARM_PACKAGE g++-arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/arm-common.cmake)
set(CMAKE_CXX_FLAGS_INIT "-mcpu=cortex-a7 -mfloat-abi=hard")
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-a7 -mfloat-abi=hard")
