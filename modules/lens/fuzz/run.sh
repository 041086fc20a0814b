#!/usr/bin/env bash
# Builds the lens plug-in's fuzz targets with clang in the build folder the
# other fuzz scripts share and runs them side by side, each from its
# committed seeds (seeds/), for a bounded time: the XML reader from a lens
# profile file, a support list, a description and a file of every kind of
# node; the camera profiles from a listed camera, one redirected, one
# asked with a version far past the lists and one without a table file.
#   modules/lens/fuzz/run.sh [SECONDS]   (default 30, the targets at once)
# FUZZ_STEP=build only configures and builds; FUZZ_STEP=run only runs what an
# earlier build step made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
. "$root/scripts/fuzz-tree.sh"
fuzz_build_step "$root" "$build" lens_xml_fuzz camera_profile_fuzz
pids=()
for pair in lens_xml_fuzz:lens-xml camera_profile_fuzz:camera; do
  target=${pair%%:*}
  seeds=${pair#*:}
  corpus=$build/fuzz-corpus/lens-$seeds
  fuzz_fresh_corpus "$corpus"
  cp "$here/seeds/$seeds/"* "$corpus/"
  # The camera target lays its files out under TMPDIR.
  TMPDIR=$build fuzz_run "$build/modules/lens/fuzz/$target" "$seconds" "$build/fuzz-artifacts-lens-$seeds-" \
    "$corpus" -timeout=10 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
