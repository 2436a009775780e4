#!/usr/bin/env bash
# GPX exchange speed and memory: trelkin-gpx beside GPSBabel on the same
# data in the same run.
#
# A generated backup (POINTS track points, 500 waypoints, 20 routes) is
# exported to GPX by trelkin-gpx and, without its ";" lines, by
# `gpsbabel -i magellan ... -o gpx`; the GPX export is imported by
# trelkin-gpx and by `gpsbabel -i gpx ... -o magellan`. Each command runs
# RUNS times, alternating with its peer; the medians of wall time and peak
# resident size (/usr/bin/time) are compared. Goals: GPSBabel's time at
# least 5 x ours both ways; our peak RSS under 16 MB at POINTS and flat
# from SMALL_POINTS up (at most 1 MB more). The import must give the backup
# back byte for byte.
#
#   bash bench/gpx_exchange.sh [BUILD_DIR]       (default: build)
#
# POINTS (1000000), SMALL_POINTS (1000) and RUNS (3) change the runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
points=${POINTS:-1000000}
smallPoints=${SMALL_POINTS:-1000}
runs=${RUNS:-3}
gpx=$build/src/trelkin-gpx
command -v gpsbabel >/dev/null || { echo "gpsbabel is not installed"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed"; exit 1; }
if [ ! -x "$gpx" ]; then
  cmake -S . -B "$build" >/dev/null
  cmake --build "$build" --target trelkin-gpx >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure NAME COMMAND...: one run; appends "wall rss" to $work/NAME.
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err"; echo "$name failed"; exit 1; }
  tail -n 1 "$work/time" >>"$work/$name"
}

# median NAME COLUMN
median() { sort -n -k"$2" "$work/$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'; }

backup() {
  python3 bench/gpx_make_backup.py "$1" 500 20 "$work/backup.wpt"
  grep -v '^;' "$work/backup.wpt" >"$work/sentences.wpt"
}

backup "$smallPoints"
measure small_export "$gpx" export "$work/backup.wpt" -o "$work/ours.gpx"
measure small_import "$gpx" import "$work/ours.gpx" -o "$work/back.wpt"

backup "$points"
for _ in $(seq "$runs"); do
  measure ours_export "$gpx" export "$work/backup.wpt" -o "$work/ours.gpx"
  measure babel_export gpsbabel -i magellan -f "$work/sentences.wpt" -o gpx -F "$work/babel.gpx"
  measure ours_import "$gpx" import "$work/ours.gpx" -o "$work/back.wpt"
  measure babel_import gpsbabel -i gpx -f "$work/ours.gpx" -o magellan -F "$work/babel.wpt"
done
cmp -s "$work/backup.wpt" "$work/back.wpt" && same=yes || same=no

status=0
for way in export import; do
  ours=$(median "ours_$way" 1)
  babel=$(median "babel_$way" 1)
  rss=$(median "ours_$way" 2)
  babelRss=$(median "babel_$way" 2)
  smallRss=$(median "small_$way" 2)
  awk -v way="$way" -v p="$points" -v o="$ours" -v b="$babel" -v r="$rss" -v br="$babelRss" -v sp="$smallPoints" \
      -v sr="$smallRss" 'BEGIN {
    ratio = o > 0 ? b / o : 0
    ok = ratio >= 5 && r < 16384 && r <= sr + 1024
    printf "%s of %d track points: trelkin-gpx %.2f s, %d kB; gpsbabel %.2f s, %d kB; gpsbabel/trelkin-gpx time %.2f (goal >= 5); peak RSS %d kB at %d points, %d kB at %d (goal < 16384, flat): %s\n",
           way, p, o, r, b, br, ratio, r, p, sr, sp, ok ? "PASS" : "FAIL"
    exit ok ? 0 : 1 }' || status=1
done
echo "import of the export gives the backup back byte for byte: $same"
[ "$same" = yes ] || status=1
exit $status
