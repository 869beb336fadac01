#!/bin/bash
# Packets per second of the "mix" program: a 3-hop chain and a 30 KB message
# (several packets), with the test remailers' keys. Prints figures only.
#   bench/mix_packets.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
RUNS=${2:-20}
MIX="$BUILD/mixmaster/mix"
[ -x "$MIX" ] || { echo "no $MIX: build the target mix first" >&2; exit 1; }

DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
cp tests/outside/mix/fixtures/pubring.mix tests/outside/mix/fixtures/type2.list "$DIR/"
printf '###### Client Config ######\nSENDMAIL outfile\nERRLOG errlog\nREMAIL n\n' > "$DIR/mix.cfg"
mkdir -p "$DIR/pool"
{
  printf 'To: someone@example.org\nSubject: bench\n\n'
  head -c 22500 /dev/urandom | base64 -w 76
} > "$DIR/message.txt"

start=$(date +%s.%N)
for _ in $(seq "$RUNS"); do
  MIXPATH="$DIR" "$MIX" -l alpha,bravo,foxtrot "$DIR/message.txt" > /dev/null
done
end=$(date +%s.%N)
packets=$(find "$DIR/pool" -name 'm*' -type f | wc -l)
awk -v p="$packets" -v r="$RUNS" -v s="$start" -v e="$end" -v b="$(wc -c < "$DIR/message.txt")" 'BEGIN {
  t = e - s
  printf "mix: %d runs, message %d bytes, 3 hops: %d packets in %.2f s\n", r, b, p, t
  printf "mix: %.1f packets/s, %.1f ms per message\n", p / t, 1000 * t / r
}'
