# Target aarch64: 64-bit ARM programs (ARMv8-A, e.g. Cortex-A53, A72, A76) with IEEE double
# and single arithmetic: AArch64 has fused multiply-add, and these builds keep every
# multiply and add rounded on its own, as the expected tables were made.
set(SUITE_TOOLCHAIN_TARGET aarch64)
set(SUITE_ARM_TRIPLE aarch64-linux-gnu)
set(SUITE_ARM_PROCESSOR aarch64)
set(SUITE_ARM_NATIVE "^(aarch64|arm64|ARM64)$")
set(SUITE_ARM_PACKAGE g++-aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/arm-common.cmake)
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")
