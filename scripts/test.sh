#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build, then again in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer; the threaded
# tests (label tsan) run a third time with ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

# Project code, the generated wrappers included, builds without a warning,
# optimised: some warnings (array bounds, overflowing writes) only show there.
BUILD_DIR=$root/build "$root/scripts/setup.sh" -DVX_WERROR=ON -DCMAKE_BUILD_TYPE=Release
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 600

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
  BUILD_DIR=$root/build-asan "$root/scripts/setup.sh" -DVX_SANITIZE=ON -DVX_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug
  ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" --timeout 900
fi

# Only what the tsan label needs is built (target vx_tsan).
if [ "${SKIP_SANITIZERS:-0}" != 1 ] && [ "${SKIP_TSAN:-0}" != 1 ]; then
  BUILD_DIR=$root/build-tsan BUILD_TARGET=vx_tsan "$root/scripts/setup.sh" -DVX_TSAN=ON \
    -DVX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  TSAN_OPTIONS=second_deadlock_stack=1 \
    ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$jobs" --timeout 900 -L tsan
fi

# The fuzz targets (each decoder, the round trip through the encoders, the
# metadata reader) over their committed seeds, each for a bounded time. A
# finding is printed with its log for the developers; like the benchmarks it
# does not fail the run.
if [ "${SKIP_FUZZ:-0}" != 1 ]; then
  for run in "$root"/codec/fuzz/run.sh "$root"/codec/metadata/fuzz/run.sh "$root"/engines/utility/fuzz/run.sh; do
    [ -f "$run" ] || continue
    FUZZ_BUILD_DIR=$root/build-fuzz bash "$run" "${FUZZ_SECONDS:-30}" ||
      echo "FUZZ WARNING: $run reported a finding (see its log above)"
  done
fi
