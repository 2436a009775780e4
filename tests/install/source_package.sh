#!/usr/bin/env bash
# The source release: `cpack --config BUILD_DIR/CPackSourceConfig.cmake`
# makes trelkin-VERSION.tar.gz with one folder trelkin-VERSION/ that holds
# every file under version control and no build tree, version-control or
# demo output; unpacked in a temporary folder it configures and builds
# trelkin with nothing of the repository, and `trelkin --version` answers.
# Usage: source_package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
export LC_ALL=C
build=$1 source=$2 version=$3
top=trelkin-$version
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackSourceConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
[ -f "$work/pkg/$top.tar.gz" ] || { echo "no $top.tar.gz:"; ls "$work/pkg"; exit 1; }
tar tzf "$work/pkg/$top.tar.gz" >"$work/entries"

fail=0
outside=$(grep -v "^$top/" "$work/entries" || true)
[ -z "$outside" ] && [ -s "$work/entries" ] || { echo "entries outside $top/:"; echo "$outside" | head; fail=1; }
unwanted=$(grep -E "^$top/(build(-[^/]*)?|demo)/|/\\.git(/|$)|/CMakeCache\\.txt$|/__pycache__/" "$work/entries" || true)
[ -z "$unwanted" ] || { echo "build, version-control or demo files in the release:"; echo "$unwanted" | head; fail=1; }
# Nothing under version control is missing (where there is a checkout).
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  sed -n "s|^$top/||p" "$work/entries" | grep -v '/$' | sort >"$work/files"
  git -C "$source" ls-files | grep -Ev '(^|/)\.git(ignore|attributes|modules)$' | sort >"$work/tracked"
  missing=$(comm -23 "$work/tracked" "$work/files")
  [ -z "$missing" ] || { echo "files under version control missing from the release:"; echo "$missing" | head; fail=1; }
fi
[ $fail = 0 ] || exit 1

# Built from the unpacked tree alone: only the program, without tests.
mkdir "$work/unpacked"
tar xzf "$work/pkg/$top.tar.gz" -C "$work/unpacked"
tree=$work/unpacked/$top
cmake -S "$tree" -B "$work/build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Debug >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --target trelkin -j "$(nproc 2>/dev/null || echo 2)" >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log"; exit 1; }
refs=$(grep -rlF "$source/" "$work/build" || true)
[ -z "$refs" ] || { echo "the build refers to the repository in:"; echo "$refs" | head; exit 1; }
got=$("$work/build/src/trelkin" --version)
[ "$got" = "trelkin $version" ] || { echo "trelkin --version gave '$got'"; exit 1; }
echo "$top.tar.gz: $(grep -vc '/$' "$work/entries") files; built from it alone, trelkin --version: $got"
