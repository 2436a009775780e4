#!/usr/bin/env bash
# `cmake --install` from the build tree puts exactly these files into the
# prefix, the simulated unit and its page only with TRELKIN_INSTALL_SIM,
# the GPX program and its page where it is built.
# Usage: install_layout.sh BUILD_DIR WITH_SIM(ON/OFF) WITH_GPX(ON/OFF)
set -euo pipefail
export LC_ALL=C
build=$1 with_sim=$2 with_gpx=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
got=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
expected="bin/trelkin
bin/trelkin-ui
share/applications/trelkin-ui.desktop
share/bash-completion/completions/trelkin
share/doc/trelkin/LICENSE
share/doc/trelkin/TRELKIN.TXT
share/doc/trelkin/examples/trelkin.ini
share/icons/hicolor/scalable/apps/trelkin-ui.svg
share/man/man1/trelkin-ui.1.gz
share/man/man1/trelkin.1.gz"
if [ "$with_sim" = ON ]; then
  expected="$expected
bin/trelkin-sim
share/man/man1/trelkin-sim.1.gz"
fi
if [ "$with_gpx" = ON ]; then
  expected="$expected
bin/trelkin-gpx
share/man/man1/trelkin-gpx.1.gz"
fi
expected=$(sort <<<"$expected")
if [ "$got" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$got") || true
  exit 1
fi
[ -x "$prefix/bin/trelkin" ] || { echo "bin/trelkin is not executable"; exit 1; }
echo "install layout as expected"
