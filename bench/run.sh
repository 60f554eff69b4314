#!/usr/bin/env bash
# Builds the benchmarks in Release and runs each; extra arguments go to every program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTROK_BUILD_BENCH=ON \
  -DVANTROK_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)"
for program in build/bench/bench/*_bench; do
  echo "== $(basename "$program")"
  "$program" "$@"
done
