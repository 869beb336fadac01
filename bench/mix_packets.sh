#!/bin/bash
# Packets per second of the "mix" program: a 3-hop chain and a 30 KB message
# (several packets), with the test remailers' keys. Then the fixed cost of the
# send that follows every run: loading "mixlib.so" and one mix_send on the
# message's packets, each in a fresh process. Prints figures only.
#   bench/mix_packets.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
RUNS=${2:-20}
MIX="$BUILD/mixmaster/mix"
LIB="$BUILD/mixmaster/mixlib.so"
[ -x "$MIX" ] || { echo "no $MIX: build the target mix first" >&2; exit 1; }
[ -f "$LIB" ] || { echo "no $LIB: build the target mixlib first" >&2; exit 1; }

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

# The caller's side: dlopen + dlsym of mixlib.so, then mix_send, timed inside
# the process. Lanternwick is a C++ program that has opened libcrypto before
# it loads the library; the bare C process has neither libstdc++ nor libcrypto.
cat > "$DIR/load.c" <<'EOF'
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>
static double Ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
int main(int argc, char **argv) {
  for (int i = 2; i < argc; ++i)
    if (!dlopen(argv[i], RTLD_NOW | RTLD_LOCAL)) return 2;
  double t0 = Ms();
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  int (*send)(void) = lib ? (int (*)(void))dlsym(lib, "mix_send") : 0;
  double t1 = Ms();
  if (!send) return 3;
  int rc = send();
  double t2 = Ms();
  printf("%.3f %.3f\n", t1 - t0, t2 - t1);
  return rc != 0;
}
EOF
cc -O2 -o "$DIR/load_c" "$DIR/load.c" -ldl
cc -O2 -o "$DIR/load_cxx" "$DIR/load.c" -ldl -Wl,--no-as-needed -lstdc++
LIB=$(realpath "$LIB")
# The 3 packets one run of mix leaves in the pool.
mkdir "$DIR/keep"
find "$DIR/pool" -name 'm*' -type f | head -n 3 | xargs -I{} cp {} "$DIR/keep/"
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }
# time HOST PACKETS: medians of the load and of mix_send, one fresh process a run.
time_send() {
  : > "$DIR/times"
  for _ in $(seq "$RUNS"); do
    rm -f "$DIR"/pool/*
    [ "$2" = 0 ] || cp "$DIR"/keep/* "$DIR/pool/"
    if [ "$1" = cxx ]; then
      MIXPATH="$DIR" "$DIR/load_cxx" "$LIB" libcrypto.so.3 >> "$DIR/times"
    else
      MIXPATH="$DIR" "$DIR/load_c" "$LIB" >> "$DIR/times"
    fi
  done
  echo "$(cut -d' ' -f1 < "$DIR/times" | median) $(cut -d' ' -f2 < "$DIR/times" | median)"
}
read -r load empty < <(time_send cxx 0)
read -r _ three < <(time_send cxx 3)
echo "mixlib.so, C++ caller with libcrypto (as Lanternwick): load $load ms, mix_send $empty ms with an empty pool," \
  "$three ms for the 3 packets (each copy synced to disk, then the pool folder once)"
read -r load empty < <(time_send c 0)
echo "mixlib.so, bare C caller (maps libstdc++ too): load $load ms, mix_send $empty ms with an empty pool"
