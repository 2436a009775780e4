#!/usr/bin/env bash
# The Windows ZIP carries Trelkin's licence as LICENSE.txt and, beside it,
# every third-party licence the build registered, each with the bytes of
# its source file.
# Usage: zip_licenses.sh BUILD_DIR LICENSE
set -euo pipefail
build=$1 license=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G ZIP -B "$work/pkg" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
zip=$(ls "$work"/pkg/*.zip)
mkdir "$work/x"
(cd "$work/x" && cmake -E tar xf "$zip")
top=$(ls -d "$work"/x/*/)

fail=0
same() {
  if [ ! -f "$top/$1" ]; then echo "$(basename "$zip") lacks $1"; fail=1
  elif ! cmp -s "$top/$1" "$2"; then echo "$1 in $(basename "$zip") differs from $2"; fail=1
  fi
}
same LICENSE.txt "$license"
for exe in trelkin.exe trelkin-gpx.exe; do
  # trelkin-gpx.exe where this build made it (it needs expat for Windows).
  [ "$exe" = trelkin.exe ] || [ -f "$build/src/app/$exe" ] || continue
  [ -f "$top/$exe" ] || { echo "$(basename "$zip") lacks $exe"; fail=1; }
done
count=0
while IFS=$'\t' read -r name file; do
  [ -n "$name" ] || continue
  same "$name" "$file"
  count=$((count + 1))
done <"$build/third-party-licenses.txt"
[ $fail = 0 ] && echo "$(basename "$zip"): LICENSE.txt and $count third-party licence(s)"
exit $fail
