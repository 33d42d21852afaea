# Cross build for 64-bit ARM Linux, the tests run under qemu-aarch64:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake
# (scripts/deps.sh --cross installs the compiler and qemu-user;
# scripts/cross-test.sh aarch64 builds and runs the suite).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KESTREL_CROSS_TRIPLE aarch64-linux-gnu)
set(KESTREL_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
