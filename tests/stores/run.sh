#!/usr/bin/env bash
# Builds the stores' row fuzz targets with clang in the build folder the
# other fuzz scripts share and runs them side by side, each from its
# committed seeds (seeds/), for a bounded time: a catalogue, a face database
# and a lens-profile database made by their own code, their rows mutated as
# each input says, then read back.
#   tests/stores/run.sh [SECONDS]   (default 30, the targets at once)
# FUZZ_STEP=build only configures and builds; FUZZ_STEP=run only runs what an
# earlier build step made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
. "$root/scripts/fuzz-tree.sh"
fuzz_build_step "$root" "$build" catalogue_rows_fuzz face_rows_fuzz lens_rows_fuzz
pids=()
for store in catalogue face lens; do
  corpus=$build/fuzz-corpus/rows-$store
  fuzz_fresh_corpus "$corpus"
  cp "$here/seeds/$store/"* "$corpus/"
  # Each target lays its files out under TMPDIR.
  TMPDIR=$build fuzz_run "$build/tests/stores/${store}_rows_fuzz" "$seconds" "$build/fuzz-artifacts-rows-$store-" \
    "$corpus" -timeout=30 -max_len=4096 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
