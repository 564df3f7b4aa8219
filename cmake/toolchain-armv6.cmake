# Target armv6: 32-bit ARMv6 programs with VFPv2 and no fused multiply-add, hard-float ABI.
# Debian's armhf C library needs ARMv7, so under qemu they run on its default processor.
set(SUITE_TOOLCHAIN_TARGET armv6)
set(SUITE_ARM_TRIPLE arm-linux-gnueabihf)
set(SUITE_ARM_PROCESSOR arm)
set(SUITE_ARM_NATIVE "^(arm|ARM)")
set(SUITE_ARM_PACKAGE g++-arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/arm-common.cmake)
set(CMAKE_CXX_FLAGS_INIT "-marm -march=armv6 -mfpu=vfp -mfloat-abi=hard")
set(CMAKE_C_FLAGS_INIT "-marm -march=armv6 -mfpu=vfp -mfloat-abi=hard")
