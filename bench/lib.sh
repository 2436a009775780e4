# Shared set-up of the benchmark scripts (sourced, not run): the built
# binaries, a work folder removed on every exit, and the simulated unit on
# $work/gps with a settings file beside a copy of trelkin naming it.
#
#   bench_setup BUILD_DIR     sets trelkin, sim, work; builds what is missing
#   start_sim ARGS...         starts trelkin-sim --link $work/gps ARGS...
#   stop_sim                  stops it (also done on exit)
#   write_ini BPS [GENERAL]   $work/trelkin.ini for the unit's device at BPS
#                             (capped at 115200, the highest standard speed;
#                             a pseudo-terminal takes any)
#   throughput_verdict WHAT POINTS BPS WALL LINE STARTUP_WALL STARTUP_LINE CODE COUNT COUNTED
#                             prints the wall time against line time plus
#                             start-up (goal: ratio <= 1.02, exit 0, COUNT ==
#                             POINTS); returns 1 when the goal is missed

bench_setup() {
  build=${1:-build}
  trelkin=$build/src/trelkin
  sim=$build/sim/trelkin-sim
  if [ ! -x "$trelkin" ] || [ ! -x "$sim" ]; then
    cmake -S . -B "$build" >/dev/null
    cmake --build "$build" --target trelkin trelkin-sim >/dev/null
  fi
  work=$(mktemp -d)
  simPid=
  trap bench_cleanup EXIT
  cp "$trelkin" "$work/trelkin"
}

stop_sim() {
  if [ -n "$simPid" ]; then
    kill -TERM "$simPid" 2>/dev/null || true
    wait "$simPid" 2>/dev/null || true
    simPid=
  fi
}

bench_cleanup() {
  stop_sim
  rm -rf "$work"
}

start_sim() {
  rm -f "$work/gps"
  "$sim" --link "$work/gps" "$@" >"$work/sim.out" </dev/null &
  simPid=$!
  for _ in $(seq 200); do grep -q '^DEVICE ' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
}

write_ini() {
  local bps=$1
  [ "$bps" -gt 115200 ] && bps=115200
  printf '[General]\r\n%b[COM1]\r\nDevice=%s\r\nSpeed=%s\r\n' "${2:-}" "$work/gps" "$bps" >"$work/trelkin.ini"
}

throughput_verdict() {
  awk -v what="$1" -v p="$2" -v bps="$3" -v w="$4" -v l="$5" -v sw="$6" -v sl="$7" -v c="$8" -v n="$9" \
      -v counted="${10}" 'BEGIN {
    s = sw - sl; if (s < 0) s = 0
    ratio = w / (l + s)
    ok = (ratio <= 1.02 && c == 0 && n == p)
    printf "%s %d points at %d bps: exit %d, %d %s; wall %.3f s, line time %.3f s + start-up %.3f s: ratio %.4f (goal <= 1.02): %s\n",
           what, p, bps, c, n, counted, w, l, s, ratio, ok ? "PASS" : "FAIL"
    exit ok ? 0 : 1 }'
}
