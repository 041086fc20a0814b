#!/usr/bin/env bash
# Builds the colour profile readers' fuzz target with clang in the build
# folder the other fuzz scripts share and runs it from its committed seeds
# (seeds/: a display profile of curves, primaries, white point and
# description, a multi-localised description tag, a text dump of a profile)
# for a bounded time.   modules/colour/fuzz/run.sh [SECONDS]   (default 30)
# FUZZ_STEP=build only configures and builds; FUZZ_STEP=run only runs what an
# earlier build step made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
. "$root/scripts/fuzz-tree.sh"
fuzz_build_step "$root" "$build" colour_profile_fuzz
corpus=$build/fuzz-corpus/colour-profile
fuzz_fresh_corpus "$corpus"
cp "$here/seeds/"* "$corpus/"
fuzz_run "$build/modules/colour/fuzz/colour_profile_fuzz" "$seconds" "$build/fuzz-artifacts-colour-profile-" \
  "$corpus" -timeout=10
