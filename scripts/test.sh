#!/usr/bin/env bash
# Builds and runs every test: unit and end-to-end tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and the fuzz targets for a
# bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

JOBS=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}

configure() { # dir, extra args...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTROK_WERROR=ON "$@" >/dev/null
}

echo "== unit and end-to-end tests (ASan + UBSan)"
configure build/asan -DVANTROK_SANITIZE=address,undefined
cmake --build build/asan -j "$JOBS"
ctest --test-dir build/asan --output-on-failure -j "$JOBS" --timeout 300

# Only the test programs that hold threaded tests are built a second time.
threaded=$(grep -rls --include='*.cpp' 'TEST.*(Threaded' tests | cut -d/ -f2 | sort -u |
  sed 's/.*/vantrok_&_tests/' | tr '\n' ' ')
if [ -n "$threaded" ]; then
  echo "== threaded tests (TSan)"
  configure build/tsan -DVANTROK_SANITIZE=thread
  # shellcheck disable=SC2086
  cmake --build build/tsan -j "$JOBS" --target $threaded
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build/tsan --output-on-failure -j "$JOBS" -R 'Threaded' --timeout 300
fi

if [ -n "$(ls fuzz/*.cpp 2>/dev/null)" ]; then
  echo "== fuzz targets (libFuzzer, bounded)"
  scripts/fuzz.sh
fi
