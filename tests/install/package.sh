#!/usr/bin/env bash
# Builds the Debian package from the build tree, installs it into this
# machine, runs the installed trelkin from PATH against the simulated unit,
# finds its manual page,
# removes the package again and checks that none of its files is left.
# Usage: package.sh BUILD_DIR SIM_BINARY SAMPLE_DATA
set -euo pipefail
build=$1 sim=$2 data=$3

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps man; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

# One package test on the machine at a time: the plain and the sanitizer
# build trees install the same package name.
exec 9>/var/lock/trelkin-package-test.lock
flock -w 120 9 || { echo "another package test holds the lock"; exit 1; }

if dpkg-query -W -f='${db:Status-Status}' trelkin 2>/dev/null | grep -qx installed; then
  skip "a trelkin package is already installed on this machine; it is left alone"
fi
[ -e /usr/bin/trelkin ] && skip "/usr/bin/trelkin exists outside the package system; it is left alone"

work=$(mktemp -d)
installed=0
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [ $installed = 1 ] && dpkg -r trelkin >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/pkg/trelkin_*.deb)
case $(basename "$deb") in
  trelkin_*-*_"$(dpkg --print-architecture)".deb) ;;
  *) echo "unexpected package name $(basename "$deb")"; exit 1 ;;
esac
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || { echo "no shared-library dependencies"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libcpp-httplib' || { echo "no dependency on the web app's HTTP library"; exit 1; }
dpkg-deb -c "$deb" | grep '/usr/share/applications/trelkin-ui.desktop$' >/dev/null || { echo "no desktop entry"; exit 1; }
if dpkg-deb -c "$deb" | grep -q 'trelkin-sim'; then echo "the package carries the simulated unit"; exit 1; fi

if command -v lintian >/dev/null; then
  lint=0
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lint=1
  grep -v 'running with root privileges' "$work/lintian.log" || true
  [ $lint = 0 ] || { echo "lintian reports errors"; exit 1; }
else
  echo "lintian is not installed: package not checked by it"
fi

dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
installed=1
dpkg -L trelkin | sort >"$work/files"

[ "$(command -v trelkin)" = /usr/bin/trelkin ] || { echo "trelkin is not /usr/bin/trelkin on PATH"; exit 1; }
# Every program the package carries has its manual page.
for program in $(grep '^/usr/bin/' "$work/files"); do
  name=$(basename "$program")
  page=$(man -w "$name") || { echo "man -w $name finds nothing"; exit 1; }
  [ "$page" = "/usr/share/man/man1/$name.1.gz" ] || { echo "man -w $name gives $page"; exit 1; }
done

# The installed program reads its settings from the user's configuration
# folder and talks to the simulated unit of the build tree.
"$sim" --link "$work/gps" --data "$data" --speed 115200 >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [ -e "$work/gps" ] && break; sleep 0.1; done
[ -e "$work/gps" ] || { echo "the simulated unit did not start"; cat "$work/sim.out"; exit 1; }
mkdir -p "$work/config/trelkin"
printf '[General]\r\n[COM1]\r\nDevice=%s\r\nSpeed=115200\r\n' "$work/gps" >"$work/config/trelkin/trelkin.ini"
set +e
(cd "$work" && XDG_CONFIG_HOME="$work/config" trelkin i -v2) >"$work/run.out" 2>&1
rc=$?
set -e
if [ $rc != 0 ] || ! grep -q "Settings read from $work/config/trelkin/trelkin.ini." "$work/run.out" ||
   ! grep -q 'SIM 315' "$work/run.out"; then
  echo "trelkin i exited $rc:"; cat "$work/run.out"; exit 1
fi

dpkg -r trelkin >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
installed=0
left=0
while read -r path; do
  [ -f "$path" ] || [ -L "$path" ] || continue
  echo "left behind: $path"; left=1
done <"$work/files"
[ -d /usr/share/doc/trelkin ] && { echo "left behind: /usr/share/doc/trelkin"; left=1; }
status=$(dpkg-query -W -f='${db:Status-Status}' trelkin 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || { echo "package status after removal: $status"; left=1; }
[ $left = 0 ] && echo "package: built, installed, run, found and removed cleanly"
exit $left
