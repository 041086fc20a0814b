#!/usr/bin/env bash
# Builds the saved-title reader's fuzz target with clang in the build folder
# the other fuzz scripts share and runs it from archives of the shapes the
# engine writes, for a bounded time.   titles/engine/fuzz/run.sh [SECONDS]   (default 30)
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
  cmake --build "$build" --target title_archive_fuzz
fi
[ "$step" != build ] || exit 0
corpus=$build/fuzz-corpus/title-archive
mkdir -p "$corpus"
/usr/bin/python3 "$root/titles/engine/fuzz/make_seeds.py" "$corpus"
# The font libraries' process-long caches are not leaks of the reader.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
LSAN_OPTIONS=suppressions=$root/platform/draw2d/tests/font-leaks.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/titles/engine/fuzz/title_archive_fuzz" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=2048 -artifact_prefix="$build/fuzz-artifacts-title-archive-" "$corpus"
