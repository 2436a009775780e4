#!/usr/bin/env bash
# What a transfer costs the program: backup (bt) and restore (r) of a
# generated track over a pseudo-terminal to the simulated unit, which paces
# its output at the line speed, with and without the handshake.
#
# Per run it reports the wall time as a ratio of line time plus start-up
# (line time: 10 bit times for every byte both ways, from the unit's
# transcript; start-up: the same run with no sentences, less its own line
# time), the CPU time of the trelkin process alone (wait4's rusage) per
# sentence and as a share of the wall time (or of line time plus start-up
# where that is longer: a pseudo-terminal takes the program's own output
# faster than a line would), and with the handshake the
# program's turn-around as the unit sees it (its --timing stamps): from the
# moment the last byte of the unit's sentence was on the line to the first
# byte of the program's reply ($PMGNCSM in a backup, the next sentence after
# the unit's $PMGNCSM in a restore), pseudo-terminal hops included. In the
# same run GPSBabel downloads the same track at 115,200 bps
# (gpsbabel -t -i magellan,baud=115200), and its CPU time is the yardstick
# of the backup's. After each handshake run, bench/handshake_floor paces a
# stand-in unit on a pseudo-terminal pair at the sentence rate the run had
# and measures the least any program pays here for the same exchange (one
# wait, one read, the reply and, in a backup, the file line per sentence;
# at most 1,000 sentences), and the cost of the wake-up alone: where the
# floor's own share of the wall is above the goal, the machine cannot meet
# it, whatever the program does.
#
#   bash bench/transfer_cpu.sh [BUILD_DIR]             quick set (default)
#   MODE=full bash bench/transfer_cpu.sh [BUILD_DIR]   1,000 and 10,000
#                                                      sentences at both speeds
#
# Quick: 1,000 sentences at 115,200 bps and 200 at 4,800 bps (about two
# minutes). Full: 1,000 and 10,000 at both speeds; a 10,000-sentence backup
# at 4,800 bps takes about 20 minutes, so JOBS (default 1; each run is
# mostly waiting on the line) runs that many at once. TRELKIN names another
# program to measure (default BUILD_DIR/src/trelkin), RESULTS a file that
# also gets the table. Goals: at 115,200 bps CPU <= 0.5 % of wall and
# <= 0.2 x GPSBabel's; at 4,800 bps <= 0.1 %; without the handshake wall
# <= 1.02 x (line time + start-up); turn-around median < 0.5 ms and
# p99 < 2 ms. The exit code is 1 when a goal is missed. PLAN replaces the
# set of runs (BPS:SENTENCES items, e.g. PLAN="115200:500 4800:50").
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mode=${MODE:-quick}
jobs=${JOBS:-1}
source bench/lib.sh
bench_setup "$build"
floor=$build/bench/handshake_floor
[ -x "$floor" ] || cmake --build "$build" --target handshake_floor >/dev/null 2>&1 || true
[ -n "${TRELKIN:-}" ] && cp "$TRELKIN" "$work/trelkin"
root=$(pwd)

case "$mode" in
  quick) plan="115200:1000 4800:200" ;;
  full) plan="115200:1000 115200:10000 4800:1000 4800:10000" ;;
  *) echo "MODE is quick or full" >&2; exit 2 ;;
esac
plan=${PLAN:-$plan}  # BPS:SENTENCES items, e.g. PLAN="115200:500"

# A run folder: the program with a settings file beside it, and its unit.
# runSim DIR BPS ARGS...: starts the unit on DIR/gps; its pid in DIR/sim.pid.
runSim() {
  local dir=$1 bps=$2
  shift 2
  rm -f "$dir/gps" "$dir/sim.out"
  "$sim" --link "$dir/gps" --speed "$bps" --transcript "$dir/transcript" --timing "$dir/timing" "$@" \
    >"$dir/sim.out" </dev/null &
  echo $! >"$dir/sim.pid"
  for _ in $(seq 200); do grep -q '^DEVICE ' "$dir/sim.out" 2>/dev/null && break; sleep 0.05; done
  { [ "$bps" -gt 115200 ] || [ "$bps" -eq 0 ]; } && bps=115200
  printf '[General]\r\nTimeout=10\r\n[COM1]\r\nDevice=%s\r\nSpeed=%s\r\n' "$dir/gps" "$bps" >"$dir/trelkin.ini"
}

# The unit writes its timing file as it stops.
stopSim() {
  local pid
  pid=$(cat "$1/sim.pid")
  kill -TERM "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do sleep 0.02; done
}

newDir() {
  local dir=$work/$1
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$work/trelkin" "$dir/trelkin"
  echo "$dir"
}

# measure DIR ARGS...: runs DIR/trelkin ARGS -v0; DIR/usage gets
# "WALL USER SYS", DIR/code the exit code.
measure() {
  local dir=$1
  shift
  set +e
  python3 "$root/bench/rusage.py" "$dir/usage" "$dir/trelkin" "$@" -v0 >"$dir/trelkin.out" 2>&1 </dev/null
  echo $? >"$dir/code"
  set -e
}

# Bytes both ways, at BPS, in seconds.
lineTime() {
  awk -v bps="$2" '$2 == "TX" || $2 == "RX" { n += length($0) - length($1) - 4 + 2 }
    END { printf "%.6f", n * 10 / bps }' "$1/transcript"
}

# The backup file of N points the restores send, made by the program itself.
restoreFile() {
  local n=$1 file=$work/track$1.wpt
  if [ ! -f "$file" ]; then
    local dir
    dir=$(newDir make$n)
    runSim "$dir" 1000000 --track-points "$n"
    measure "$dir" bt "$file"
    stopSim "$dir"
    [ "$(cat "$dir/code")" -eq 0 ] || { echo "making a $n-point file failed" >&2; cat "$dir/trelkin.out" >&2; exit 1; }
  fi
  echo "$file"
}

# Turn-around in ms, one value a line, from a timing file: OP backup pairs
# the unit's sentence with the program's $PMGNCSM that comes next; restore
# the unit's $PMGNCSM with the program's next sentence. Only the program's
# first sentence after the unit's counts, so that a sentence sent before
# the handshake was on (which draws no reply) is left out.
turnArounds() {
  awk -v op="$1" '
    { csm = index($3, "$PMGNCSM,") == 1 }
    $2 == "END" { sent = (op == "backup") ? !csm : csm; at = $1; next }
    $2 == "BEGIN" && sent { if ((op == "backup") == csm) printf "%.6f\n", ($1 - at) * 1000; sent = 0 }' "$2/timing"
}

# The floor of a handshake run: OP N PERIOD_US DIR; prints "LOOP_US WAKE_US",
# the CPU per sentence of the least exchange and of the wake-up alone, or
# "0 0" when the yardstick was not built.
floorOf() {
  local op=$1 n=$2 period=$3 dir=$4 loop wake
  [ "$n" -gt 1000 ] && n=1000
  if [ ! -x "$floor" ] || [ "$period" -le 0 ]; then
    echo "0 0"
    return
  fi
  read -r loop _ < <("$floor" "$op" "$n" "$period" "$dir" || echo "0 0")
  read -r wake _ < <("$floor" sleep "$n" "$period" "$dir" || echo "0 0")
  echo "$loop $wake"
}

# One configuration: OP BPS N HS (0 or 1). Appends a result line to
# $work/results: op bps n hs code wall line startup cpu ta_n ta_med ta_p99 ta_max
# floor_loop_us floor_wake_us
runOne() {
  local op=$1 bps=$2 n=$3 hs=$4 tag=$1-$2-$3-$4
  local flag=
  [ "$hs" = 1 ] && flag=-hs
  local empty dir file=
  local -a simArgs=()
  if [ "$op" = restore ]; then
    file=$(restoreFile "$n")
    : >"$work/empty.wpt"
  fi
  # Start-up: the same run with nothing to transfer.
  empty=$(newDir "$tag-empty")
  if [ "$op" = backup ]; then
    runSim "$empty" "$bps" --track-points 0
    measure "$empty" bt "$empty/out.wpt" $flag
  else
    runSim "$empty" "$bps"
    measure "$empty" r "$work/empty.wpt" $flag
  fi
  stopSim "$empty"
  dir=$(newDir "$tag")
  if [ "$op" = backup ]; then
    runSim "$dir" "$bps" --track-points "$n"
    measure "$dir" bt "$dir/out.wpt" $flag
  else
    runSim "$dir" "$bps"
    measure "$dir" r "$file" $flag
  fi
  stopSim "$dir"
  local count
  if [ "$op" = backup ]; then
    count=$(grep -c '^\$PMGNTRK,' "$dir/out.wpt" || true)
  else
    count=$(grep -c ' RX \$PMGNTRK,' "$dir/transcript" || true)
  fi
  local code
  code=$(cat "$dir/code")
  [ "$count" -eq "$n" ] || code="$code/$count"
  local ta="0 0 0 0"
  if [ "$hs" = 1 ]; then
    ta=$(turnArounds "$op" "$dir" | sort -g | awk '{ v[NR] = $1 } END {
      if (NR == 0) { print "0 0 0 0"; exit }
      printf "%d %.3f %.3f %.3f", NR, v[int((NR + 1) / 2)], v[int(NR * 0.99 + 0.999)], v[NR] }')
  fi
  read -r wall user sys <"$dir/usage"
  read -r ewall _ _ <"$empty/usage"
  local line eline
  line=$(lineTime "$dir" "$bps")
  eline=$(lineTime "$empty" "$bps")
  local fl="0 0"
  if [ "$hs" = 1 ]; then
    # The run's own pace: its wall time less the start-up, per sentence.
    local period
    period=$(awk -v w="$wall" -v ew="$ewall" -v el="$eline" -v n="$n" 'BEGIN {
      st = ew - el; if (st < 0) st = 0; p = (w - st) * 1e6 / n; printf "%d", (p > 0) ? p : 0 }')
    fl=$(floorOf "$op" "$n" "$period" "$dir")
  fi
  awk -v op="$op" -v bps="$bps" -v n="$n" -v hs="$hs" -v code="$code" -v w="$wall" -v l="$line" \
      -v ew="$ewall" -v el="$eline" -v u="$user" -v s="$sys" -v ta="$ta" -v fl="$fl" 'BEGIN {
    st = ew - el; if (st < 0) st = 0
    printf "%s %d %d %d %s %.3f %.3f %.3f %.6f %s %s\n", op, bps, n, hs, code, w, l, st, u + s, ta, fl }' \
    >>"$work/results"
}

# GPSBabel's CPU for the download of an N-point track at 115,200 bps.
# Appends: gpsbabel 115200 n 0 code wall 0 0 cpu 0 0 0 0
runBabel() {
  local n=$1 dir
  dir=$(newDir "babel-$n")
  runSim "$dir" 115200 --track-points "$n" --version-fields "24,2.30,SIM 315,USA BASEMAP"
  set +e
  python3 "$root/bench/rusage.py" "$dir/usage" gpsbabel -t -i magellan,baud=115200 -f "$dir/gps" \
    -o gpx -F "$dir/out.gpx" >"$dir/babel.out" 2>&1 </dev/null
  local code=$?
  set -e
  stopSim "$dir"
  local count
  count=$(grep -c '<trkpt' "$dir/out.gpx" 2>/dev/null || true)
  [ "$count" -eq "$n" ] || code="$code/$count"
  read -r wall user sys <"$dir/usage"
  awk -v n="$n" -v code="$code" -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
    printf "gpsbabel 115200 %d 0 %s %.3f 0 0 %.6f 0 0 0 0 0 0\n", n, code, w, u + s }' >>"$work/results"
}

: >"$work/results"
running=0
launch() {
  if [ "$jobs" -le 1 ]; then
    "$@"
    return
  fi
  "$@" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
}

# The longest runs first, so that parallel runs end together.
for item in $(printf '%s\n' $plan | sort -t: -k1,1n -k2,2nr); do
  bps=${item%%:*}
  n=${item#*:}
  [ "$bps" = 115200 ] && command -v gpsbabel >/dev/null && launch runBabel "$n"
  for hs in 0 1; do
    launch runOne backup "$bps" "$n" "$hs"
    # Made before the runs that need it start in parallel.
    restoreFile "$n" >/dev/null
    launch runOne restore "$bps" "$n" "$hs"
  done
done
wait

sort -k1,1 -k2,2nr -k3,3n -k4,4n "$work/results" | awk '
  $1 == "gpsbabel" { babel[$3] = $9; babelRow[$3] = $0; next }
  { rows[++k] = $0 }
  END {
    print "| Run | bps | Sentences | Handshake | Exit | Wall s | Line s | Start-up s | Wall / (line + start-up) | CPU ms | CPU us/sentence | CPU % of wall (at least line + start-up) | x GPSBabel | Turn-around median / p99 / max ms | Floor us/sentence: exchange / wake-up alone | x floor |"
    print "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    fail = 0
    for (i = 1; i <= k; i++) {
      split(rows[i], f, " ")
      op = f[1]; bps = f[2]; n = f[3]; hs = f[4]; code = f[5]; w = f[6]; l = f[7]; st = f[8]; cpu = f[9]
      # A pseudo-terminal does not pace the output of the program, so a
      # restore without the handshake ends long before a real line could
      # carry it: the share is taken of the time the line would need.
      ratio = w / (l + st); paced = (w > l + st) ? w : l + st; share = 100 * cpu / paced
      vs = "-"
      if (op == "backup" && bps == 115200 && (n in babel) && babel[n] > 0) {
        x = cpu / babel[n]; vs = sprintf("%.3f", x)
        if (x > 0.2) { fail = 1; vs = vs " FAIL" }
      }
      ta = "-"
      if (hs == 1) {
        ta = sprintf("%.3f / %.3f / %.3f", f[11], f[12], f[13])
        if (f[10] == 0 || f[11] >= 0.5 || f[12] >= 2) { fail = 1; ta = ta " FAIL" }
      }
      mark = ""
      if (code != "0") { fail = 1; mark = " FAIL" }
      limit = (bps >= 115200) ? 0.5 : 0.1
      shareText = sprintf("%.3f", share)
      # The least exchange, at the same pace, as a share of the same time.
      floorText = "-"; xFloor = "-"; floorShare = 0
      if (hs == 1 && f[14] > 0) {
        floorText = sprintf("%.1f / %.1f", f[14], f[15]); xFloor = sprintf("%.2f", cpu * 1e6 / n / f[14])
        floorShare = 100 * f[14] * n / 1e6 / paced
      }
      if (share > limit) {
        fail = 1; shareText = shareText " FAIL"
        if (floorShare > limit) shareText = shareText sprintf(" (floor alone %.3f)", floorShare)
      }
      ratioText = sprintf("%.4f", ratio)
      if (hs == 0 && ratio > 1.02) { fail = 1; ratioText = ratioText " FAIL" }
      printf "| %s | %d | %d | %s | %s%s | %.3f | %.3f | %.3f | %s | %.3f | %.2f | %s | %s | %s | %s | %s |\n",
             op, bps, n, hs ? "on" : "off", code, mark, w, l, st, ratioText, cpu * 1000, cpu * 1e6 / n,
             shareText, vs, ta, floorText, xFloor
    }
    for (n in babel) {
      split(babelRow[n], f, " ")
      printf "| GPSBabel download | 115200 | %d | - | %s | %.3f | - | - | - | %.3f | %.2f | %.3f | 1 | - | - | - |\n",
             n, f[5], f[6], f[9] * 1000, f[9] * 1e6 / n, 100 * f[9] / f[6]
    }
    exit fail }' >"$work/table" && status=0 || status=1
cat "$work/table"
[ -n "${RESULTS:-}" ] && cp "$work/table" "$RESULTS"
echo "transfer cost: $([ $status = 0 ] && echo PASS || echo FAIL)"
exit $status
