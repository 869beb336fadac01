#!/bin/bash
# Kills a process that writes, rewrites and deletes 2-4 KB entries in three
# folders, with SIGKILL at random moments, KILLS times (1,000 by default);
# after each kill the independent decoder checks the file, and the last
# operation the writer reported must read back. Prints the counts.
#   bench/db_kills.sh [BUILD_DIR] [KILLS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
KILLS=${2:-1000}
TEST="$BUILD/tests/core/core_dbcrash"
[ -x "$TEST" ] || { echo "no $TEST: build the targets core_dbcrash and lw_db_writer first" >&2; exit 1; }
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
start=$(date +%s.%N)
LW_TEST_TMP="$DIR" LW_DB_KILLS="$KILLS" "$TEST" --gtest_filter='DbCrash.*' --gtest_brief=1 | grep -E '^kills=|Failure|round'
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "in %.0f s\n", e - s }'
