#!/bin/bash
# Builds the benchmarks in a Release build and runs every one of them, then
# prints the ratio lines together. Each benchmark's full output is kept in
# the build folder's bench/logs/. Figures vary with the machine's load: each
# benchmark runs its sides in turn and prints medians.
#   bench/run-all.sh [build folder]        (default build/release)
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
JOBS=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLW_BENCH=ON >/dev/null || exit 1
cmake --build "$BUILD" -j"$JOBS" >/dev/null || { echo "the build failed" >&2; exit 1; }
LOGS="$BUILD/bench/logs"
mkdir -p "$LOGS"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

failed=0
run() {
  local name=$1
  shift
  if [ ! -x "$1" ]; then
    echo "== $name: not built (see the CMake messages)" | tee "$LOGS/$name.txt"
    return
  fi
  echo "== $name"
  if ! "$@" >"$LOGS/$name.txt" 2>&1; then
    echo "   ($name ended with an error; see $LOGS/$name.txt)"
    failed=1
  fi
  case "$name" in
    store) return ;; # its table follows at the end
    pop3_plan) grep -v 'This plugin' "$LOGS/$name.txt" | sed 's/^/   /' ;; # times against a target of its own
    *) grep -E "ratio|x the listing|target" "$LOGS/$name.txt" | sed 's/^/   /' ;;
  esac
}

B="$BUILD/bench"
run startup "$B/lw_bench_startup"
run store "$B/lw_bench_db"
run mailbox "$B/lw_bench_mailbox"
run pop3 "$B/lw_bench_pop3"
run pop3_plan "$B/lw_bench_pop3_plan"
run keyring "$B/lw_bench_keyring"
run smtp "$B/lw_bench_smtp"

echo
echo "== the store, per operation (a/floor and a/sqlite)"
sed -n '1,/^$/p' "$LOGS/store.txt" | sed 's/^/   /'
grep -E "^targets" "$LOGS/store.txt" | sed 's/^/   /'
exit $failed
