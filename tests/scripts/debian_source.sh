#!/usr/bin/env bash
# scripts/debian-source.sh against the real archive, with a small source
# package (hostname): it unpacks the package with its stamp, leaves the
# machine's apt sources and lists as they were, refuses a folder it did not
# make, and unpacks again from its cache with apt unable to fetch anything.
# Skips (77) where the archive's sources cannot be reached.
# Usage: debian_source.sh SCRIPT
set -euo pipefail
script=$1
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
dpkg-query -W hostname >/dev/null 2>&1 || skip "the binary package hostname is not installed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TRELKIN_CACHE="$work/cache"
# The machine's apt files by name: none may go (another engineer's apt-get
# update may renew them meanwhile, so their contents are not compared).
machine_state() {
  find /etc/apt /var/lib/apt/lists -maxdepth 2 -type f ! -name lock ! -path '*/partial/*' | sort
}
machine_state > "$work/before"

rc=0
out=$(bash "$script" hostname installed "$work/src" 2>"$work/err") || rc=$?
[ $rc = 2 ] && skip "the archive's source packages cannot be reached: $(cat "$work/err")"
[ $rc = 0 ] || fail "exit $rc: $(cat "$work/err")"
want=$(dpkg-query -W -f '${source:Package} ${source:Version}' hostname)
[ "$out" = "$want" ] || fail "printed '$out', not '$want'"
[ "$(cat "$work/src/.debian-source")" = "$want" ] || fail "stamp: $(cat "$work/src/.debian-source")"
[ -f "$work/src/debian/changelog" ] || fail "no debian/changelog in the unpacked tree"
gone=$(machine_state | comm -23 "$work/before" -)
[ -z "$gone" ] || fail "the machine's apt files went: $gone"

mkdir "$work/mine" && echo keep > "$work/mine/file"
rc=0; bash "$script" hostname installed "$work/mine" 2>/dev/null || rc=$?
[ $rc = 1 ] || fail "a foreign folder: exit $rc, not 1"
[ "$(cat "$work/mine/file")" = keep ] || fail "a foreign folder was changed"

# No apt to fetch with: a second unpack must come from the cache alone.
mkdir "$work/bin"
printf '#!/bin/sh\necho "apt-get must not run" >&2\nexit 100\n' > "$work/bin/apt-get"
chmod +x "$work/bin/apt-get"
rm -rf "$work/src"
out=$(PATH="$work/bin:$PATH" bash "$script" hostname installed "$work/src") || fail "from the cache: exit $?"
[ "$out" = "$want" ] && [ -f "$work/src/debian/changelog" ] || fail "from the cache: '$out'"
echo "ok: $want"
