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
