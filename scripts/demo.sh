#!/usr/bin/env bash
# Builds the host and runs the demo. Extra arguments go to vantrok-host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTROK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target vantrok-host
HOST=build/release/app/vantrok-host
ARGS=()
[ -n "${DISPLAY:-}" ] || ARGS+=(--headless)
exec "$HOST" "${ARGS[@]}" --seconds 3 "$@"
