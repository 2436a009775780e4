#!/usr/bin/env bash
# CPU used while the program waits on a silent line: trelkin asks a silent
# simulated unit for its version with a 10 s time-out (i -timeout=10) and
# ends with 151; the figure is the run's user + system CPU time, which must
# stay under 0.05 s (a waiting program sleeps in the kernel).
#
#   bash bench/idle_cpu.sh [BUILD_DIR] [SECONDS]     (defaults: build, 10)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
source bench/lib.sh
bench_setup "$build"
start_sim --silent
printf '[COM1]\r\nDevice=%s\r\n' "$work/gps" >"$work/trelkin.ini"

# bash's time keyword reports the CPU time of the child it waited for.
TIMEFORMAT='%R %U %S'
set +e
{ time "$work/trelkin" i -timeout="$seconds" -retries=0 >"$work/trelkin.out" </dev/null 2>&1; } 2>"$work/time"
code=$?
set -e
read -r real user sys <"$work/time"
awk -v r="$real" -v u="$user" -v s="$sys" -v c="$code" -v limit=0.05 'BEGIN {
  cpu = u + s
  printf "idle wait: exit %d after %.3f s wall; CPU user %.3f s + sys %.3f s = %.3f s (limit %.2f s): %s\n",
         c, r, u, s, cpu, limit, (cpu < limit && c == 151) ? "PASS" : "FAIL"
  exit (cpu < limit && c == 151) ? 0 : 1 }'
