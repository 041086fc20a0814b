#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build, then again in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

BUILD_DIR=$root/build "$root/scripts/setup.sh"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 600

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
  BUILD_DIR=$root/build-asan "$root/scripts/setup.sh" -DVX_SANITIZE=ON -DVX_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug
  ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" --timeout 900
fi
