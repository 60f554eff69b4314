#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time: FUZZ_SECONDS (60)
# apiece.
set -euo pipefail
cd "$(dirname "$0")/.."
# The libraries carry coverage and the sanitizers too, or the fuzzer would run blind inside them.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTROK_BUILD_TESTS=OFF -DVANTROK_BUILD_FUZZ=ON -DVANTROK_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build build/fuzz -j "$(nproc)"
targets=(build/fuzz/fuzz/fuzz_*)
SECONDS_EACH=${FUZZ_SECONDS:-60}
for target in "${targets[@]}"; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=fuzz/corpus/${name#fuzz_}
  echo "-- $name for ${SECONDS_EACH}s"
  "$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 "$corpus" \
    $( [ -d "$seeds" ] && echo "$seeds" ) 2>build/fuzz/$name.log || {
    tail -50 build/fuzz/$name.log
    exit 1
  }
done
