#!/usr/bin/env bash
# Builds everything and runs every test.
# TRELKIN_SANITIZE=ON builds into build-asan with AddressSanitizer and
# UndefinedBehaviorSanitizer instead; TRELKIN_WERROR=ON makes warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
san="${TRELKIN_SANITIZE:-OFF}"
dir=build
[ "$san" = ON ] && dir=build-asan
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -DTRELKIN_SANITIZE="$san" -DTRELKIN_WERROR="${TRELKIN_WERROR:-OFF}" >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300
