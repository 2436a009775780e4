#!/usr/bin/env bash
# Backup throughput and memory: trelkin backs up a generated track from the
# simulated unit (bt) over a pseudo-terminal.
#
# Throughput, per speed: the run's wall time is compared with the line time
# of every byte the unit sent (10 bit times a byte, from the unit's
# transcript) plus the start-up, measured as the wall time of the same run
# against a unit with an empty track less that run's own line time. Goal:
# wall <= 1.02 x (line time + start-up).
# Memory: the peak resident size of the program (/usr/bin/time %M) for two
# track lengths, which must not grow with the list.
#
#   bash bench/backup_track.sh [BUILD_DIR]          (default: build)
#
# POINTS (10000), SPEEDS ("115200 4800"), MEM_POINTS ("1000 100000") and
# MEM_SPEED (1000000) change the runs. At 4800 bps 10,000 points take about
# 22 minutes; SPEEDS=115200 leaves that run out.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
points=${POINTS:-10000}
speeds=${SPEEDS:-115200 4800}
memPoints=${MEM_POINTS:-1000 100000}
memSpeed=${MEM_SPEED:-1000000}
source bench/lib.sh
bench_setup "$build"

# startSim BPS POINTS: a unit with a generated track.
startSim() {
  rm -f "$work/transcript"
  start_sim --speed "$1" --track-points "$2" --transcript "$work/transcript"
  write_ini "$1" 'Timeout=10\r\n'
}

# runBackup: one bt run; sets wall (s), rss (kB), code.
runBackup() {
  rm -f "$work/out.wpt"
  local t0 t1
  set +e
  t0=$(date +%s.%N)
  /usr/bin/time -f '%M %U %S' -o "$work/time" "$work/trelkin" bt "$work/out.wpt" -v0 \
    >"$work/trelkin.out" </dev/null 2>&1
  code=$?
  t1=$(date +%s.%N)
  set -e
  read -r rss user sys < <(tail -n 1 "$work/time")
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
}

# Line time of everything the unit sent, at BPS.
lineTime() {
  awk -v bps="$1" '$2 == "TX" { n += length($0) - length($1) - 4 + 2 } END { printf "%.3f", n * 10 / bps }' \
    "$work/transcript"
}

status=0
for bps in $speeds; do
  startSim "$bps" 0
  runBackup
  stop_sim
  startupWall=$wall
  startupLine=$(lineTime "$bps")
  startSim "$bps" "$points"
  runBackup
  stop_sim
  written=$(grep -c '^\$PMGNTRK,' "$work/out.wpt" || true)
  line=$(lineTime "$bps")
  throughput_verdict backup "$points" "$bps" "$wall" "$line" "$startupWall" "$startupLine" "$code" "$written" \
    written || status=1
done

first=
for n in $memPoints; do
  startSim "$memSpeed" "$n"
  runBackup
  stop_sim
  written=$(grep -c '^\$PMGNTRK,' "$work/out.wpt" || true)
  echo "backup memory: $n points ($written written, exit $code, CPU ${user}+${sys} s): peak RSS $rss kB"
  if [ -z "$first" ]; then first=$rss; else last=$rss; fi
done
if [ -n "${last:-}" ]; then
  awk -v a="$first" -v b="$last" 'BEGIN {
    ok = (b <= a * 1.10 + 512)
    printf "backup memory growth: %d kB -> %d kB: %s\n", a, b, ok ? "PASS (flat)" : "FAIL (grows)"
    exit ok ? 0 : 1 }' || status=1
fi
exit $status
