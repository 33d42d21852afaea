#!/usr/bin/env bash
# Builds verov and the kestrel library into build/ (Release), saying what it
# does: what it installs first (scripts/deps.sh), CMake's configuration, the
# build's progress, and where the results are.  VEROV_JOBS=N builds N at a
# time (default: all processors).
set -eu
cd "$(dirname "$0")"
jobs=${VEROV_JOBS:-$(nproc)}
stage() { echo "== $1 (${SECONDS}s so far)"; }
stage "checking what the build needs (scripts/deps.sh)"
scripts/deps.sh
stage "configuring build/ (CMake, Release)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
stage "building with $jobs jobs"
cmake --build build -j"$jobs"
stage "built: build/verov, build/libkestrel.so and build/libkestrel.a"
