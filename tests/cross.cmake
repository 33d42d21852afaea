# What the tests of a cross build (cmake/toolchain-*.cmake) need to run on
# this machine, included first by tests/CMakeLists.txt; a native build
# takes the defaults set here.
#
# GoogleTest: from its sources (/usr/src/googletest, of libgtest-dev), for
# the target, where no build of it for the target is installed.
#
# The block levels: on x86-64 the suites run again with the block functions
# held to AVX2 and to none (VEROV_BLOCK_LEVELS); elsewhere there are none.
#
# The Python tests: the oracle tests reach the library through ctypes
# (KESTREL_LIBRARY), which cannot load a library built for another
# processor; there they drive it through tests/oracle/kestrel_driver.cc run
# under the emulator (KESTREL_DRIVER), and the program tests run verov
# under it (VEROV_EMULATOR).  The emulator runs them in C.UTF-8 made for
# the target (its C library reads locale files in its own byte order), and
# ICU's oracle is this machine's: VEROV_ICU_ORACLE names a native build's
# tools/icu_oracle.
set(VEROV_BLOCK_LEVELS "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(VEROV_BLOCK_LEVELS avx2 none)
endif()

add_executable(kestrel_driver ${CMAKE_CURRENT_LIST_DIR}/oracle/kestrel_driver.cc)
target_link_libraries(kestrel_driver PRIVATE kestrel)
set(KESTREL_ENV "KESTREL_LIBRARY=$<TARGET_FILE:kestrel>")
set(VEROV_EMULATOR_ENV "VEROV_EMULATOR=")
set(VEROV_CROSS_ICU_ORACLE "")

if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

find_package(GTest QUIET)
if(NOT GTest_FOUND AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # (its warnings are not ours to hold to -Werror)
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
endif()

if(CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(LOCALEDEF localedef REQUIRED)
  set(_order --little-endian)
  if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
    set(_order --big-endian)
  endif()
  set(_locales ${CMAKE_CURRENT_BINARY_DIR}/locale)
  add_custom_command(OUTPUT ${_locales}/C.utf8/LC_CTYPE
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${_locales}
                     COMMAND ${LOCALEDEF} ${_order} -c -i C -f UTF-8 ${_locales}/C.utf8 VERBATIM)
  add_custom_target(test_locale ALL DEPENDS ${_locales}/C.utf8/LC_CTYPE)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " _emulator)
  string(APPEND _emulator " -E LOCPATH=${_locales}")
  set(KESTREL_ENV "KESTREL_DRIVER=${_emulator} $<TARGET_FILE:kestrel_driver>")
  set(VEROV_EMULATOR_ENV "VEROV_EMULATOR=${_emulator};VEROV_TARGET_CC=${CMAKE_C_COMPILER}")
  set(VEROV_ICU_ORACLE "" CACHE FILEPATH "ICU's oracle program built for this machine (cross builds)")
  set(VEROV_CROSS_ICU_ORACLE "${VEROV_ICU_ORACLE}")
endif()
