#!/usr/bin/env bash
# Installs what building and testing need, when it is missing and we may.
# The build itself needs a C++20 compiler, CMake and GoogleTest; the tests
# also use Python 3 and, where present, ICU (uconv and libicu-dev) as oracles,
# pkg-config for the install test and clang-format for the format check.
set -eu
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v python3 >/dev/null 2>&1 || need+=(python3)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ "${1:-}" = "--test" ] && {
  command -v uconv >/dev/null 2>&1 || need+=(icu-devtools)
  [ -e /usr/include/unicode/ucnv.h ] || need+=(libicu-dev)
  [ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v pkg-config >/dev/null 2>&1 || need+=(pkgconf)
  # The check that the sources are formatted as .clang-format says.
  command -v clang-format >/dev/null 2>&1 || need+=(clang-format)
  # X11's font encoding files: a source of tools/gen_sbcs.py, whose tables
  # a test then checks against it.
  [ -d /usr/share/fonts/X11/encodings ] || need+=(xfonts-encodings)
  # The Unicode Character Database: the source of tools/gen_normalization.py
  # and, with NormalizationTest.txt.bz2 (decompressed by bzip2), of the
  # normalizer's conformance test.
  [ -e /usr/share/unicode/NormalizationTest.txt.bz2 ] || need+=(unicode-data)
  command -v bzip2 >/dev/null 2>&1 || need+=(bzip2)
}
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing: ${need[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${need[@]}" >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get install -y --no-install-recommends "${need[@]}" >/dev/null; } ||
    echo "warning: could not install ${need[*]}" >&2
else
  echo "warning: missing ${need[*]} (install them to build and test fully)" >&2
fi
