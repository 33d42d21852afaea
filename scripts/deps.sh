#!/usr/bin/env bash
# Installs what building and testing need, when it is missing and we may.
# The build itself needs a C++20 compiler, CMake and GoogleTest, and takes
# libuchardet (the charset detector) where pkg-config finds it; the tests
# also use Python 3 and, where present, ICU (uconv and libicu-dev) as oracles,
# pkg-config for the install test, clang-format for the format check,
# dpkg-dev and lintian for the package test.
# --test adds what the tests use, --cross what the cross builds need.
set -eu
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
# CMake's generator runs make, which cmake only recommends.
command -v make >/dev/null 2>&1 || need+=(make)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v python3 >/dev/null 2>&1 || need+=(python3)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# The charset detector, found through pkg-config (the library builds without
# it where it is missing).
command -v pkg-config >/dev/null 2>&1 || need+=(pkgconf)
[ -e /usr/include/uchardet/uchardet.h ] || need+=(libuchardet-dev)
[ "${1:-}" = "--test" ] && {
  command -v uconv >/dev/null 2>&1 || need+=(icu-devtools)
  [ -e /usr/include/unicode/ucnv.h ] || need+=(libicu-dev)
  [ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  # The package test: dpkg-shlibdeps builds the packages' dependencies,
  # lintian checks them.
  command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
  command -v lintian >/dev/null 2>&1 || need+=(lintian)
  # The check that the sources are formatted as .clang-format says.
  command -v clang-format >/dev/null 2>&1 || need+=(clang-format)
  # X11's font encoding files: a source of tools/gen_sbcs.py, whose tables
  # a test then checks against it.
  [ -d /usr/share/fonts/X11/encodings ] || need+=(xfonts-encodings)
  # The non-spacing table's regeneration check: Unicode's DerivedAge.txt,
  # and node with npm for the pinned Unicode data package (set up below).
  [ -e /usr/share/unicode/DerivedAge.txt ] || need+=(unicode-data)
  command -v node >/dev/null 2>&1 || need+=(nodejs)
  command -v npm >/dev/null 2>&1 || need+=(npm)
  # The Unicode Character Database: the source of tools/gen_normalization.py
  # and, with NormalizationTest.txt.bz2 (decompressed by bzip2), of the
  # normalizer's conformance test.
  [ -e /usr/share/unicode/NormalizationTest.txt.bz2 ] || need+=(unicode-data)
  command -v bzip2 >/dev/null 2>&1 || need+=(bzip2)
}
[ "${1:-}" = "--cross" ] && {
  # The cross builds for aarch64 and s390x (scripts/cross-test.sh): Debian's
  # cross compilers, qemu-user to run their tests, GoogleTest's sources to
  # build it for them and localedef's sources for their C.UTF-8.
  command -v qemu-aarch64 >/dev/null 2>&1 && command -v qemu-s390x >/dev/null 2>&1 || need+=(qemu-user)
  command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 || need+=(g++-aarch64-linux-gnu)
  command -v s390x-linux-gnu-g++ >/dev/null 2>&1 || need+=(g++-s390x-linux-gnu)
  [ -e /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
  [ -e /usr/share/i18n/charmaps/UTF-8.gz ] || need+=(locales)
}
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing: ${need[*]} (apt-get)" >&2
    export DEBIAN_FRONTEND=noninteractive
    # A fresh system has no package lists yet.
    compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null || apt-get update -q >&2 || true
    apt-get install -y -q --no-install-recommends "${need[@]}" >&2 ||
      { apt-get update -q >&2 && apt-get install -y -q --no-install-recommends "${need[@]}" >&2; } ||
      echo "warning: could not install ${need[*]}" >&2
  else
    echo "warning: missing ${need[*]} (install them to build and test fully)" >&2
  fi
fi
# The Unicode data that tools/gen_nonspacing.py pins, into its cache (once).
if [ "${1:-}" = "--test" ] && command -v npm >/dev/null 2>&1; then
  python3 "$(dirname "$0")/../tools/gen_nonspacing.py" --setup-only >/dev/null 2>&1 ||
    echo "warning: could not set up the Unicode data of tools/gen_nonspacing.py" >&2
fi
exit 0
