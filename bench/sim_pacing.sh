#!/usr/bin/env bash
# How honest is the simulated unit's pacing? Asks trelkin-sim for a generated
# track over its pseudo-terminal and compares the time from the first line to
# END with the line time of the bytes received (10 bit times a byte).
#
#   bash bench/sim_pacing.sh [BUILD_DIR]     (default: build)
#
# Runs: 10,000 points at 115200 bps (about a minute) and 500 points at
# 4800 bps (about 70 s); POINTS_115200 and POINTS_4800 change the counts.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
source bench/lib.sh
bench_setup "$build"

now() { date +%s.%N; }

measure() {
  local bps=$1 points=$2
  start_sim --speed "$bps" --track-points "$points"
  exec 3<>"$work/gps"
  stty -F "$work/gps" raw -echo
  printf '$PMGNCMD,TRACK*3D\r\n' >&3
  local line bytes=0 lines=0 start end
  IFS= read -r line <&3           # the first line starts the clock
  start=$(now)
  while IFS= read -r line <&3; do
    bytes=$((bytes + ${#line} + 1))  # the line plus its LF (CR is in line)
    lines=$((lines + 1))
    [[ $line == '$PMGNCMD,END'* ]] && break
  done
  end=$(now)
  exec 3<&-
  stop_sim
  awk -v s="$start" -v e="$end" -v b="$bytes" -v bps="$bps" -v n="$lines" 'BEGIN {
    took = e - s; ideal = b * 10 / bps
    printf "%6d bps: %6d lines, %8d bytes in %8.3f s; line time %8.3f s; ratio %.4f (%+.2f%%)\n",
           bps, n, b, took, ideal, took / ideal, (took / ideal - 1) * 100 }'
}

measure 115200 "${POINTS_115200:-10000}"
measure 4800 "${POINTS_4800:-500}"
