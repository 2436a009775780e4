#!/usr/bin/env bash
# Builds expat for the Windows cross build: a static libexpat.a from Debian's
# source package of the expat the Linux build links, with Debian's patches,
# compiled by cmake/mingw-w64.cmake's compiler into a prefix in the cache
# folder that CMake finds (lib/cmake/expat-*/, include/, lib/libexpat.a,
# share/doc/expat/copyright).
#
#   scripts/mingw-expat.sh
#
# Prints two lines: the version built and the version of the installed
# package it was asked for (they differ where the archive lacks the
# latter's source), and the prefix. Exit codes: 0 built (or built
# before); 2 the source package cannot be fetched (scripts/debian-source.sh),
# so the caller skips what needs expat; 1 anything else.
#
# How it works. The version is that of the installed libexpat1-dev (or
# libexpat1); scripts/debian-source.sh unpacks its source into the cache
# folder (TRELKIN_CACHE, by default ~/.cache/trelkin), taking the newest
# Debian revision of the same upstream release when the archive lacks that
# one's source. expat's own CMake build makes the library. It writes
# "#define XML_DTD" and "#define XML_NS" without a value into
# expat_config.h, while Debian's patches test "#if XML_DTD == 1" (its
# autotools build defines them as 1), so both are set to 1 before the
# build. The prefix's name holds the version and a hash of this script and
# the toolchain file, so a change of either builds afresh; a prefix is
# complete once .complete is in it. A lock on the cache lets several builds
# run this at once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
toolchain="$here/../cmake/mingw-w64.cmake"
fail() { echo "mingw-expat.sh: $*" >&2; exit 1; }

binary=
wanted=
for p in libexpat1-dev libexpat1; do
  if dpkg-query -W -f '${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed; then
    binary=$p
    wanted=$(dpkg-query -W -f '${source:Version}' "$p")
    break
  fi
done
[ -n "$binary" ] || { echo "mingw-expat.sh: no expat installed here (Debian: libexpat1-dev) to take the version from" >&2; exit 2; }

cache=${TRELKIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trelkin}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
export TRELKIN_CACHE=$cache
src="$cache/src/expat"

rc=0
got=$(bash "$here/debian-source.sh" --same-upstream "$binary" installed "$src") || rc=$?
[ $rc = 0 ] || exit $rc
version=${got#expat }

key=$(cat "$0" "$toolchain" | sha256sum | cut -c1-12)
prefix="$cache/mingw-w64/expat-$version-$key"
report() { echo "expat $version $wanted"; echo "$prefix"; }
if [ -f "$prefix/.complete" ]; then
  report
  exit 0
fi

mkdir -p "$cache/mingw-w64"
exec 9>"$cache/mingw-expat.lock"
flock 9
if [ -f "$prefix/.complete" ]; then   # built by another run meanwhile
  report
  exit 0
fi

build=$(mktemp -d "$cache/mingw-w64/build.XXXXXX")
log="$build.log"
trap 'rm -rf "$build"' EXIT
rm -rf "$prefix"
echo "mingw-expat.sh: building expat $version for mingw-w64 (log: $log)" >&2
{
  cmake -S "$src/expat" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
  sed -i -E 's/^#define (XML_DTD|XML_NS)[[:space:]]*$/#define \1 1/' "$build/expat_config.h"
  grep -qx '#define XML_DTD 1' "$build/expat_config.h" && grep -qx '#define XML_NS 1' "$build/expat_config.h" ||
    { echo "expat_config.h does not define XML_DTD and XML_NS as 1"; exit 1; }
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
  cmake --install "$build"
} >"$log" 2>&1 || { tail -n 30 "$log" >&2; fail "the build of expat $version failed; see $log"; }
[ -f "$prefix/lib/libexpat.a" ] || fail "no $prefix/lib/libexpat.a after the build; see $log"
mkdir -p "$prefix/share/doc/expat"
cp "$src/debian/copyright" "$prefix/share/doc/expat/copyright"
echo "expat $version" > "$prefix/.complete"
rm -f "$log"
report
