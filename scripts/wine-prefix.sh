#!/usr/bin/env bash
# Makes a throw-away wine prefix for running the Windows build here:
#   scripts/wine-prefix.sh PREFIX [COM1-PATH]
# COM1-PATH is the Unix path wine opens for COM1, typically a symbolic link
# the caller points at the simulated unit's pseudo-terminal before each run.
# Wine takes its COM ports from the registry when its server starts (a link
# placed in dosdevices/ alone is put back to /dev/ttyS0), so the entry is
# written and the server stopped, to be started afresh by the next program.
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh PREFIX [COM1-PATH]}
com1=${2:-}
mkdir -p "$prefix"
export WINEPREFIX
WINEPREFIX=$(cd "$prefix" && pwd)
export WINEDEBUG=-all
# No Mono or Gecko: the prefix runs console programs only.
export WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1
if [ -n "$com1" ]; then
  wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$com1" /f >/dev/null 2>&1
fi
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
