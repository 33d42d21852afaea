# What the cross toolchain files share: Debian's cross compiler for
# KESTREL_CROSS_TRIPLE, the target's libraries under /usr/TRIPLE, and the
# target's programs (the tests among them) run under qemu-user with that
# tree as the root of their loader and libraries.  GoogleTest, which
# Debian's cross compilers come without, is built from /usr/src/googletest
# (tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KESTREL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KESTREL_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${KESTREL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${KESTREL_CROSS_QEMU} -L /usr/${KESTREL_CROSS_TRIPLE})
