#!/bin/bash
# Builds the sanitizer build and the release build that ./run.sh makes, both
# with warnings as errors, and runs every test on each, so a fault that only
# optimisation shows fails here too. Exits non-zero when anything fails.
# LW_JOBS sets the parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")"
tools/packages.sh
JOBS=${LW_JOBS:-$(nproc)}

# Every C++ file reads as .clang-format says; a file that does not fails the run.
git ls-files -z '*.cpp' '*.h' '*.cc' '*.c' '*.hpp' | xargs -0 clang-format --dry-run -Werror

DEBUG=build/debug
cmake -S . -B "$DEBUG" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLW_SANITIZE=ON -DLW_WERROR=ON
cmake --build "$DEBUG" -j"$JOBS"
# run.sh's directory and flags; it reuses what this builds.
RELEASE=build/release
cmake -S . -B "$RELEASE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLW_BENCH=OFF -DLW_WERROR=ON
cmake --build "$RELEASE" -j"$JOBS"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for build in "$DEBUG" "$RELEASE"; do
  echo "== tests on $build"
  ctest --test-dir "$build" --output-on-failure --timeout 300 -j"$JOBS"
done

# A short run of each fuzzer, built with clang in a build of its own.
if [ -x tools/fuzz.sh ]; then
  tools/fuzz.sh 20
fi
