#!/usr/bin/env bash
# Builds Trelkin, starts the simulated unit (trelkin-sim) on a pseudo-terminal
# and runs one trelkin command against it inside demo/.
#
#   bash scripts/demo.sh                          back up the sample unit into demo/backup.wpt
#                                                 and export it to demo/backup.gpx
#   bash scripts/demo.sh i                        any trelkin command and options
#   bash scripts/demo.sh --fresh-unit r backup.wpt
#                                                 restore demo/backup.wpt into an empty unit;
#                                                 the unit's lists end up in demo/restored.wpt
#   bash scripts/demo.sh --ui [--no-browser]      the web app, trelkin-ui, on the sample unit,
#                                                 with its settings in demo/config and its
#                                                 library in demo/documents/Trelkin; Ctrl-C ends it
#
# demo/ holds the copy of trelkin, its trelkin.ini naming the unit's device,
# the unit's transcript (sim-transcript.txt) and the files of the run. The
# unit is stopped however the script ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fresh=0
if [ "${1:-}" = --fresh-unit ]; then
  fresh=1
  shift
fi
ui=0
if [ "${1:-}" = --ui ]; then
  ui=1
  shift
fi
default=0
if [ $# -eq 0 ] && [ "$ui" = 0 ]; then
  set -- ba backup.wpt -yes
  default=1
fi

mkdir -p demo
echo "demo: building (log in demo/build.log)"
targets=(trelkin trelkin-sim trelkin-gpx)
[ "$ui" = 1 ] && targets+=(trelkin-ui)
if ! { cmake -S . -B build && cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"; } >demo/build.log 2>&1; then
  tail -n 40 demo/build.log >&2
  echo "demo: the build failed" >&2
  exit 1
fi
cp build/src/trelkin demo/trelkin
# The default backup starts afresh rather than appending to an older one.
[ "$default" = 1 ] && rm -f demo/backup.wpt

simArgs=(--link "$root/demo/gps" --transcript "$root/demo/sim-transcript.txt" --speed 115200)
if [ "$fresh" = 1 ]; then
  rm -f demo/restored.wpt
  simArgs+=(--save "$root/demo/restored.wpt")
else
  simArgs+=(--data "$root/sim/data/sample.wpt")
fi

simPid=
stopSim() {
  if [ -n "$simPid" ]; then
    kill -TERM "$simPid" 2>/dev/null || true
    wait "$simPid" 2>/dev/null || true
    simPid=
  fi
}
trap stopSim EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

build/sim/trelkin-sim "${simArgs[@]}" >demo/sim.out </dev/null &
simPid=$!

device=
for _ in $(seq 100); do
  device=$(sed -n 's/^DEVICE //p' demo/sim.out 2>/dev/null)
  [ -n "$device" ] && break
  kill -0 "$simPid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$device" ]; then
  echo "demo: the simulated unit did not start" >&2
  exit 1
fi
printf '[General]\r\n[COM1]\r\nDevice=%s\r\nSpeed=115200\r\n' "$device" >demo/trelkin.ini
if [ "$ui" = 1 ]; then
  # The web app reads and writes the user's own settings file: here one of
  # the demo's, so that the user's real settings stay as they are.
  mkdir -p demo/config/trelkin demo/documents
  cp demo/trelkin.ini demo/config/trelkin/trelkin.ini
  echo "demo: simulated unit on $device (sample data); starting trelkin-ui"
  set +e
  XDG_CONFIG_HOME="$root/demo/config" XDG_DOCUMENTS_DIR="$root/demo/documents" build/src/trelkin-ui "$@"
  rc=$?
  set -e
  stopSim
  echo "demo: backups are in demo/documents/Trelkin; trelkin-ui exited with $rc"
  exit "$rc"
fi
echo "demo: simulated unit on $device ($([ "$fresh" = 1 ] && echo empty || echo sample data)); running: trelkin $*"

set +e
(cd demo && ./trelkin "$@")
rc=$?
set -e
stopSim

case "${1:-}" in
  bw | br | bt | ba)
    [ -n "${2:-}" ] && [ -f "demo/$2" ] && echo "demo: backup written to demo/$2" ;;
esac
# The default backup is also exported to GPX beside it.
if [ "$default" = 1 ] && [ "$rc" = 0 ]; then
  rm -f demo/backup.gpx
  if build/src/trelkin-gpx export demo/backup.wpt -o demo/backup.gpx; then
    echo "demo: GPX written to demo/backup.gpx"
  else
    rc=1
  fi
fi
case "${1:-}" in
  r)
    [ "$fresh" = 1 ] && echo "demo: the unit's lists after the restore are in demo/restored.wpt" ;;
esac
echo "demo: the unit's transcript is demo/sim-transcript.txt; trelkin exited with $rc"
exit "$rc"
