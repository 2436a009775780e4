#!/usr/bin/env bash
# Restore throughput, handshake turn-around and memory: trelkin uploads a
# backup of a generated track (r, Upload mode) to the simulated unit over a
# pseudo-terminal.
#
# Without the handshake: the run's wall time is compared with the line time
# of every byte the program sent (10 bit times a byte, from the unit's
# transcript) plus the start-up (the same run with an empty file, less its
# line time). Goal: wall <= 1.02 x (line time + start-up). A pseudo-terminal
# does not pace the host's output, so the wall time may well stay below.
# With the handshake: per sentence, the time from the moment the unit's
# acknowledgement has fully left (its transcript time plus its line time)
# to the moment the next sentence has arrived at the unit: the program's
# own share of the round trip, pseudo-terminal hops included. Goal: median
# and 99th percentile under 2 ms.
# Memory: the peak resident size (/usr/bin/time %M) for two file lengths,
# which must not grow with the file.
#
#   bash bench/restore_track.sh [BUILD_DIR]          (default: build)
#
# POINTS (10000), HS_POINTS (2000), BPS (115200) and MEM_POINTS
# ("1000 100000") change the runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
points=${POINTS:-10000}
hsPoints=${HS_POINTS:-2000}
bps=${BPS:-115200}
memPoints=${MEM_POINTS:-1000 100000}
source bench/lib.sh
bench_setup "$build"

# startSim BPS [sim options...]
startSim() {
  local speed=$1
  shift
  rm -f "$work/transcript"
  start_sim --speed "$speed" --transcript "$work/transcript" "$@"
  write_ini "$speed" 'Timeout=10\r\n'
}

# run ARGS...: sets wall (s), rss (kB), user, sys, code.
run() {
  local t0 t1
  set +e
  t0=$(date +%s.%N)
  /usr/bin/time -f '%M %U %S' -o "$work/time" "$work/trelkin" "$@" -v0 >"$work/trelkin.out" </dev/null 2>&1
  code=$?
  t1=$(date +%s.%N)
  set -e
  read -r rss user sys < <(tail -n 1 "$work/time")
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
}

# makeFile N NAME: a backup of an N-point track, made by the program itself.
makeFile() {
  startSim 1000000 --track-points "$1"
  rm -f "$work/$2"
  run bt "$work/$2"
  stop_sim
  [ "$code" -eq 0 ] || { echo "making $2 failed: exit $code"; cat "$work/trelkin.out"; exit 1; }
}

# Line time of everything the unit received, at BPS.
lineTime() {
  awk -v bps="$1" '$2 == "RX" { n += length($0) - length($1) - 4 + 2 } END { printf "%.3f", n * 10 / bps }' \
    "$work/transcript"
}

status=0
makeFile "$points" big.wpt
: >"$work/empty.wpt"

startSim "$bps"
run r "$work/empty.wpt"
stop_sim
startupWall=$wall
startupLine=$(lineTime "$bps")
startSim "$bps"
run r "$work/big.wpt"
stop_sim
uploaded=$(grep -c ' RX \$PMGNTRK,' "$work/transcript" || true)
line=$(lineTime "$bps")
throughput_verdict restore "$points" "$bps" "$wall" "$line" "$startupWall" "$startupLine" "$code" "$uploaded" \
  "received by the unit" || status=1

makeFile "$hsPoints" hs.wpt
startSim "$bps"
run r "$work/hs.wpt" -hs
stop_sim
awk -v bps="$bps" -v c="$code" -v w="$wall" '
  # The stamp is the first byte on the line; the rest of the bytes, CR LF
  # included, follow at one character time each.
  $2 == "TX" && index($3, "$PMGNCSM,") == 1 { ack = $1 + (length($0) - length($1) - 4 + 1) * 10 / bps; next }
  $2 == "RX" && index($3, "$PMGNTRK,") == 1 { if (ack > 0) share[n++] = ($1 - ack) * 1000; ack = 0 }
  END {
    if (n == 0) { print "restore with handshake: no round trips found: FAIL"; exit 1 }
    # insertion sort is plenty for a few thousand values
    for (i = 1; i < n; i++) { v = share[i]; for (j = i - 1; j >= 0 && share[j] > v; j--) share[j + 1] = share[j]; share[j + 1] = v }
    med = share[int(n / 2)]; p99 = share[int(n * 0.99)]; max = share[n - 1]
    ok = (c == 0 && med < 2 && p99 < 2)
    printf "restore with handshake at %d bps: exit %d, wall %.3f s, %d round trips; program share median %.3f ms, p99 %.3f ms, max %.3f ms (goal < 2 ms): %s\n",
           bps, c, w, n, med, p99, max, ok ? "PASS" : "FAIL"
    exit ok ? 0 : 1 }' "$work/transcript" || status=1

first=
for n in $memPoints; do
  makeFile "$n" mem.wpt
  startSim 1000000
  run r "$work/mem.wpt"
  stop_sim
  echo "restore memory: $(wc -l <"$work/mem.wpt") lines (exit $code, wall $wall s, CPU ${user}+${sys} s): peak RSS $rss kB"
  if [ -z "$first" ]; then first=$rss; else last=$rss; fi
done
if [ -n "${last:-}" ]; then
  awk -v a="$first" -v b="$last" 'BEGIN {
    ok = (b <= a * 1.10 + 512)
    printf "restore memory growth: %d kB -> %d kB: %s\n", a, b, ok ? "PASS (flat)" : "FAIL (grows)"
    exit ok ? 0 : 1 }' || status=1
fi
exit $status
