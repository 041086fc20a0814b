#!/usr/bin/env bash
# Builds the selection module's fuzz targets with clang in a build folder of
# its own and runs each for a bounded time: the LZ4 block decoder from a few
# valid blocks, the engine's records and strokes from an empty corpus.
#   engines/selection/fuzz/run.sh [SECONDS]   (default 30, per target)
# FUZZ_STEP=build only configures and builds; FUZZ_STEP=run only runs what an
# earlier build step made.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
. "$root/scripts/fuzz-tree.sh"
step=${FUZZ_STEP:-all}
if [ "$step" != run ]; then
  fuzz_configure "$root" "$build"
  cmake --build "$build" --target selection_lz4_fuzz selection_records_fuzz selection_strokes_fuzz
fi
[ "$step" != build ] || exit 0
corpus=$build/fuzz-corpus/selection-lz4
mkdir -p "$corpus"
# Seeds: three size bytes (width - 1, height - 1, bytes per pixel - 1), then
# a block of literals only: four for a 4 x 1 mask, twelve for a 2 x 3 mask
# of two bytes a pixel.
printf '\003\000\000\100abcd' >"$corpus/four"
printf '\001\002\001\300abcdefghijkl' >"$corpus/twelve"
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/engines/selection/fuzz/selection_lz4_fuzz" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=2048 -artifact_prefix="$build/fuzz-artifacts-selection-lz4-" "$corpus"
for target in records strokes; do
  corpus=$build/fuzz-corpus/selection-$target
  mkdir -p "$corpus"
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/engines/selection/fuzz/selection_${target}_fuzz" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=2048 -artifact_prefix="$build/fuzz-artifacts-selection-$target-" "$corpus"
done
