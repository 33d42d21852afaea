#!/usr/bin/env bash
# Builds the library, the program and their tests for another processor
# with Debian's cross compiler (cmake/toolchain-ARCH.cmake, into
# build-ARCH/) and runs the suite under qemu-user:
#   scripts/cross-test.sh aarch64|s390x [ctest arguments...]
# The oracle tests drive the emulated library from this machine's Python
# and ICU; ICU's oracle program comes from the native build in build/
# (built first when missing).  The block levels do not apply there (the
# block functions are x86-64's), nor do the install tests.  VEROV_JOBS=N
# builds and tests N at a time (default: all processors).  Exits with
# status 77 where the cross compiler or qemu is missing and cannot be
# installed.
set -eu
cd "$(dirname "$0")/.."
arch=${1:-}
case $arch in
  aarch64 | s390x) shift ;;
  *)
    echo "usage: scripts/cross-test.sh aarch64|s390x [ctest arguments...]" >&2
    exit 2
    ;;
esac
scripts/deps.sh --test
scripts/deps.sh --cross
missing=()
for tool in "qemu-$arch" "$arch-linux-gnu-g++" localedef; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -e /usr/src/googletest/CMakeLists.txt ] || missing+=(/usr/src/googletest)
if [ ${#missing[@]} -ne 0 ]; then
  # (status 77: skipped, as ctest counts it)
  echo "skipping the $arch tests: missing ${missing[*]}"
  exit 77
fi
jobs=${VEROV_JOBS:-$(nproc)}
stage() { echo "== $1 (${SECONDS}s so far)"; }

oracle=""
if cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVEROV_WERROR=ON >/dev/null &&
   cmake --build build -j"$jobs" --target icu_oracle >/dev/null 2>&1; then
  oracle=$PWD/build/tools/icu_oracle
else
  echo "no ICU oracle for this machine: the tests against ICU skip"
fi
stage "build for $arch"
cmake -S . -B "build-$arch" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DVEROV_WERROR=ON -DVEROV_BENCH=OFF -DVEROV_ICU_ORACLE="$oracle" >/dev/null
cmake --build "build-$arch" -j"$jobs"
stage "tests for $arch under qemu-$arch"
ctest --test-dir "build-$arch" --output-on-failure -j"$jobs" "$@"
stage "done"
