#!/usr/bin/env bash
# Builds everything and runs every test.
# TRELKIN_SANITIZE=ON builds into build-asan with AddressSanitizer and
# UndefinedBehaviorSanitizer instead; TRELKIN_WERROR=ON makes warnings errors.
#
# Where mingw-w64 and wine are installed, the Windows build is made too
# (build-win, cmake/mingw-w64.cmake): its unit tests run under wine, and the
# end-to-end tests run its trelkin.exe and trelkin-gpx.exe beside this
# build's programs; where nsis is installed its setup program is made
# (cpack -G NSIS) and installed, run and uninstalled under wine.
# TRELKIN_WINDOWS=OFF leaves it out; the sanitizer pass never repeats it.
set -euo pipefail
cd "$(dirname "$0")/.."
san="${TRELKIN_SANITIZE:-OFF}"
werror="${TRELKIN_WERROR:-OFF}"
dir=build
[ "$san" = ON ] && dir=build-asan
jobs=$(nproc 2>/dev/null || echo 2)

windows=OFF
if [ "$san" != ON ] && [ "${TRELKIN_WINDOWS:-ON}" != OFF ]; then
  missing=()
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=("x86_64-w64-mingw32-g++-posix (mingw-w64)")
  command -v wine >/dev/null 2>&1 || missing+=("wine")
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=("/usr/src/googletest (googletest)")
  if [ ${#missing[@]} -eq 0 ]; then
    windows=ON
  else
    echo "test.sh: SKIPPING the Windows build and its tests; missing: ${missing[*]}" >&2
  fi
elif [ "$san" = ON ]; then
  echo "test.sh: the Windows build and its tests run in the plain pass only" >&2
fi

winexe=
wingpx=
winsetup=
if [ "$windows" = ON ]; then
  # Configuring builds expat from Debian's source package the first time
  # (scripts/mingw-expat.sh); without it, CMake says that it skips
  # trelkin-gpx.exe.
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTRELKIN_WERROR="$werror" >/dev/null
  cmake --build build-win -j "$jobs"
  winexe="$PWD/build-win/src/trelkin.exe"
  if [ -f build-win/src/trelkin-gpx.exe ]; then
    wingpx="$PWD/build-win/src/trelkin-gpx.exe"
  else
    echo "test.sh: SKIPPING trelkin-gpx.exe and its tests under wine: no expat for Windows (see above)" >&2
  fi
  if command -v makensis >/dev/null 2>&1; then
    rm -f build-win/trelkin-*-setup.exe
    (cd build-win && cpack -G NSIS >/dev/null)
    winsetup=$(ls "$PWD"/build-win/trelkin-*-windows-x64-setup.exe)
  else
    echo "test.sh: SKIPPING the Windows setup program and its test under wine; missing: makensis (nsis)" >&2
  fi
fi

cmake -S . -B "$dir" -DTRELKIN_SANITIZE="$san" -DTRELKIN_WERROR="$werror" -DTRELKIN_WINDOWS_EXE="$winexe" \
  -DTRELKIN_WINDOWS_GPX_EXE="$wingpx" -DTRELKIN_WINDOWS_INSTALLER="$winsetup" >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300

if [ "$windows" = ON ]; then
  echo "test.sh: the Windows build's unit tests, under wine"
  ctest --test-dir build-win -j "$jobs" --output-on-failure --timeout 300
fi
