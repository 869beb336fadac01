#!/bin/bash
# Fuzzes the database store, the header manager, the Mixmaster library, the
# "mix" program's file parsers, the rich-text reader, the PGP plug-in's
# keyring reader, the POP3 session, the SMTP client, the HTTP client's
# answer and the document tool's parsing, the update listing and archive
# member check, a received message's views and answers, and the registry
# file and "Pop Accounts" text for $1 seconds each
# (default 60) in a clang build of its own; exits non-zero when a fuzzer finds
# a crash, leak, hang, huge allocation or undefined behaviour.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
BUILD=${LW_FUZZ_BUILD:-build/fuzz}
ROOT=$PWD
mkdir -p "$BUILD"

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLW_FUZZ=ON -DLW_SANITIZE=OFF -DLW_BENCH=OFF > "$BUILD/configure.log" 2>&1 ||
  { cat "$BUILD/configure.log"; exit 1; }
cmake --build "$BUILD" --target lw_fuzz_db lw_fuzz_headers lw_fuzz_mixlib lw_fuzz_mixfiles lw_fuzz_rtf lw_fuzz_keyring \
  lw_fuzz_pop3 lw_fuzz_smtp lw_fuzz_http lw_fuzz_update lw_fuzz_received lw_fuzz_settings -j8 > "$BUILD/build.log" 2>&1 ||
  { tail -40 "$BUILD/build.log"; exit 1; }

CORPUS="$BUILD/corpus"
SEEDS="$BUILD/seeds"
mkdir -p "$CORPUS" "$SEEDS"
cd "$BUILD"
# Every target stops at the first undefined behaviour, not only at a crash.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
LW_FUZZ_SEEDS="$PWD/seeds" ./tests/fuzz/lw_fuzz_db corpus seeds \
  -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=1024 -malloc_limit_mb=256 -timeout=10 \
  -max_len=8192 -print_final_stats=1 2> fuzz.log || { tail -60 fuzz.log; exit 1; }
echo "fuzz: $(grep -c . corpus/* 2>/dev/null | wc -l) corpus units, no crash in ${SECONDS_TO_RUN}s"
mkdir -p headers-corpus
./tests/fuzz/lw_fuzz_headers headers-corpus -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=1024 \
  -malloc_limit_mb=256 -timeout=10 -max_len=8192 2> fuzz-headers.log || { tail -60 fuzz-headers.log; exit 1; }
echo "fuzz: header manager, no crash in ${SECONDS_TO_RUN}s"

run_target() { # name, max_len, seed directories...
  local name=$1 max_len=$2
  shift 2
  mkdir -p "$name-corpus"
  "./tests/fuzz/lw_fuzz_$name" "$name-corpus" "$@" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 \
    -malloc_limit_mb=512 -timeout=10 -max_len="$max_len" 2> "fuzz-$name.log" || { tail -60 "fuzz-$name.log"; exit 1; }
  echo "fuzz: $name, no crash in ${SECONDS_TO_RUN}s"
}
# RNP is slow on big inputs: the OpenPGP target keeps its inputs modest.
mkdir -p mixlib-seeds
LW_FUZZ_SEEDS="$PWD/mixlib-seeds" run_target mixlib 16384 mixlib-seeds
run_target mixfiles 8192 "$ROOT/tests/fuzz/corpus/mixfiles"
run_target rtf 8192 "$ROOT/workspace/docs"
mkdir -p keyring-seeds
LW_FUZZ_SEEDS="$PWD/keyring-seeds" run_target keyring 16384 keyring-seeds
# Each writes its seeds, taken from real servers' answers and real files, once.
for name in pop3 smtp http update received settings; do
  mkdir -p "$name-seeds"
  LW_FUZZ_SEEDS="$PWD/$name-seeds" run_target "$name" 16384 "$name-seeds"
done
