#!/usr/bin/env bash
# Builds the fuzz targets with clang (build-fuzz/) and runs each for
# SECONDS (default 60). New corpus entries go to a work folder, never into
# the repository: FUZZ_WORK (default build-fuzz/work)/<target>/corpus, with
# fuzz/corpus/<target> as the read-only seeds. A crash, hang or leak input
# is kept as FUZZ_WORK/<target>/crash-* (or timeout-*, leak-*); copy it to
# fuzz/regress/<target>/ once fixed, so the normal suite replays it.
# FUZZ_TARGETS limits the run to some targets; FUZZ_JOBS runs that many
# targets at once (default 1). Exit status 1 when any target failed.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
work="$(realpath -m "${FUZZ_WORK:-build-fuzz/work}")"
jobs="${FUZZ_JOBS:-1}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTRELKIN_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null || exit 2
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)" >/dev/null || exit 2
targets="${FUZZ_TARGETS:-$(ls build-fuzz/fuzz | sed -n 's/^fuzz_//p' | tr '\n' ' ')}"

run_one() {
  local t="$1" dir="$work/$1"
  mkdir -p "$dir/corpus"
  # The log's last lines carry the execution count; the exit code says
  # whether an input broke the target.
  build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$dir/" \
    "$dir/corpus" "$PWD/fuzz/corpus/$t" >"$dir/log.txt" 2>&1
  local rc=$?
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt" | tail -1)
  if [ "$rc" -eq 0 ]; then
    echo "$t: clean, ${execs:-?} executions in ${seconds} s"
  else
    echo "$t: FAILED (exit $rc), see $dir/log.txt and $dir/"
    grep -m3 -E "ERROR|property broken|SUMMARY" "$dir/log.txt" | sed 's/^/  /'
  fi
  return "$rc"
}

failed=0
pids=()
for t in $targets; do
  run_one "$t" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit "$failed"
