#!/usr/bin/env bash
# Placeholder until the simulated unit lands.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null && cmake --build build -j"$(nproc)"
./build/trelkin
