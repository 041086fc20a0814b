#!/bin/sh
# Builds the metadata reader's fuzz target with clang (in the build folder the
# other fuzz targets share, FUZZ_BUILD_DIR, unless one is given) and runs it
# for a short time over the checked-in seed corpus.
#   codec/metadata/fuzz/run.sh [seconds] [build folder]
# FUZZ_STEP=build only configures and builds; FUZZ_STEP=run only runs what an
# earlier build step made.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
seconds=${1:-30}
build=${2:-${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}}

. "$source_dir/scripts/fuzz-tree.sh"
step=${FUZZ_STEP:-all}
if [ "$step" != run ]; then
  fuzz_configure "$source_dir" "$build"
  cmake --build "$build" --target vx_codec_metadata_fuzz
fi
[ "$step" != build ] || exit 0

# New inputs go to a scratch folder; the checked-in seeds stay as they are.
# Inputs up to 8 MB reach the files whose maker notes cost far more than
# their size; no honest input comes near the 2 GB memory limits.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/codec/metadata/fuzz/vx_codec_metadata_fuzz" \
  -max_total_time="$seconds" -max_len=8388608 -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$build/" "$work" "$here/corpus"
