#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite,
# then again under AddressSanitizer and UndefinedBehaviorSanitizer; then runs
# the conversions-on-many-threads test under ThreadSanitizer, part of the
# suite built for s390x under qemu-user, and each fuzz target for a few
# seconds.  VEROV_SKIP_SANITIZERS=1 stops after the first
# pass; VEROV_JOBS=N builds and tests N at a time (default: all processors).
set -eu
cd "$(dirname "$0")"
scripts/deps.sh --test
jobs=${VEROV_JOBS:-$(nproc)}
stage() { echo "== $1 (${SECONDS}s so far)"; }
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVEROV_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
[ "${VEROV_SKIP_SANITIZERS:-0}" = 1 ] && exit 0

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
# -O1 with line tables: the pair loops build in less than half the time
# they take at -O2 with full debugging information, and the reports keep
# their file and line.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DVEROV_WERROR=ON -DVEROV_SANITIZE=ON -DVEROV_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE nosan

# ThreadSanitizer: only the test that converts on many threads at once.
stage "ThreadSanitizer: threads_test"
# Line tables are enough for the reports and build faster than full -g.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g1 -DVEROV_WERROR=ON -DVEROV_TSAN=ON \
  -DVEROV_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target threads_test >/dev/null
TSAN_OPTIONS=halt_on_error=1:abort_on_error=1 build-tsan/tests/threads_test --gtest_brief=1

# Built for s390x (big-endian) and run under qemu-user: the library's and
# support modules' tests, and the oracle tests of the 16- and 32-bit forms
# and wchar_t, where byte order matters.  scripts/cross-test.sh s390x (or
# aarch64) runs the whole suite there, which takes longer than this run
# may on two processors.  Skipped where the cross compilers or qemu cannot
# be installed; VEROV_SKIP_CROSS=1 leaves it out.
cross() {
  local status=0
  scripts/cross-test.sh "$@" || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
}
if [ "${VEROV_SKIP_CROSS:-0}" != 1 ]; then
  stage "s390x under qemu-user: library, support modules and the byte order's oracle tests"
  cross s390x -L '^(lib|srclib|byteorder)$'
fi

# The fuzz targets, a few seconds each, when clang with its libFuzzer
# runtime is there.  New inputs go to a scratch directory, never into the
# committed corpora.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' \
  >"$probe/probe.cc"
if ! command -v clang++ >/dev/null 2>&1 ||
   ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" 2>/dev/null; then
  echo "skipping the fuzz smoke test: clang++ with libFuzzer (-fsanitize=fuzzer) is not available"
  exit 0
fi
stage "fuzz targets, 5 seconds each"
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS=-gline-tables-only -DVEROV_WERROR=ON -DVEROV_FUZZ=ON -DVEROV_TESTS=OFF -DVEROV_BENCH=OFF >/dev/null
targets=$(cd fuzz && ls *_fuzz.cc | sed 's/_fuzz\.cc$//')
cmake --build build-fuzz -j"$jobs" --target $(for t in $targets; do printf '%s_fuzzer ' "$t"; done) >/dev/null
mkdir -p build-fuzz/findings
# Runs fuzz target $1 for 5 seconds under the name $2 (its findings and
# log), with the environment given after them.
fuzz() {
  local t=$1 name=$2
  shift 2
  mkdir -p "$probe/$name"
  if ! env "$@" build-fuzz/fuzz/${t}_fuzzer -max_total_time=5 -timeout=30 \
       -artifact_prefix="build-fuzz/findings/$name-" "$probe/$name" "fuzz/corpus/$t" >"$probe/$name.log" 2>&1; then
    tail -n 60 "$probe/$name.log"
    echo "fuzz target $name found a problem; the input is kept in build-fuzz/findings/"
    exit 1
  fi
  echo "fuzz target $name: $(grep -E '^#[0-9]+' "$probe/$name.log" | tail -n 1)"
}
for t in $targets; do fuzz "$t" "$t"; done
# The engine once more with the AVX2 block functions, which this processor
# would otherwise not run where it has AVX-512.
fuzz engine engine-avx2 KESTREL_BLOCKS=avx2
stage "done"
