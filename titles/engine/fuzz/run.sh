#!/usr/bin/env bash
# Builds the saved-title reader's fuzz target with clang in the build folder
# the other fuzz scripts share and runs it from archives of the shapes the
# engine writes and the inputs earlier runs found (seeds/), for a bounded
# time.   titles/engine/fuzz/run.sh [SECONDS]   (default 30)
# FUZZ_STEP=build only configures and builds; FUZZ_STEP=run only runs what an
# earlier build step made.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
. "$root/scripts/fuzz-tree.sh"
fuzz_build_step "$root" "$build" title_archive_fuzz
corpus=$build/fuzz-corpus/title-archive
mkdir -p "$corpus"
/usr/bin/python3 "$root/titles/engine/fuzz/make_seeds.py" "$corpus"
# Inputs earlier runs found (seeds/): a title whose em is far past what
# FreeType takes.
cp "$root/titles/engine/fuzz/seeds/"* "$corpus/"
# The font libraries' process-long caches are not leaks of the reader.
LSAN_OPTIONS=suppressions=$root/platform/draw2d/tests/font-leaks.supp:print_suppressions=0 \
  fuzz_run "$build/titles/engine/fuzz/title_archive_fuzz" "$seconds" "$build/fuzz-artifacts-title-archive-" \
  "$corpus" -timeout=10
