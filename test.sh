#!/bin/bash
# Builds the sanitizer build and runs every test. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")"
tools/packages.sh

BUILD=build/debug
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLW_SANITIZE=ON
cmake --build "$BUILD" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$BUILD" --output-on-failure --timeout 300 -j"$(nproc)"

# A short run of each fuzzer, built with clang in a build of its own.
if [ -x tools/fuzz.sh ]; then
  tools/fuzz.sh 20
fi
