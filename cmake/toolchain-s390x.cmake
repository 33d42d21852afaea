# Cross build for Linux on IBM Z (s390x, big-endian), the tests run under
# qemu-s390x:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x.cmake
# (scripts/deps.sh --cross installs the compiler and qemu-user;
# scripts/cross-test.sh s390x builds and runs the suite).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(KESTREL_CROSS_TRIPLE s390x-linux-gnu)
set(KESTREL_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
