#!/usr/bin/env bash
# Builds the decoder fuzz targets and the round trip through the encoders with
# clang in a build folder of their own and runs each over a copy of its seed
# corpus (the round trip over every format's seeds) for a bounded time.
#   codec/fuzz/run.sh [SECONDS_PER_TARGET]   (default 30)
# FUZZ_STEP=build only configures and builds; FUZZ_STEP=run only runs what an
# earlier build step made (scripts/test.sh builds every tree first, then runs
# all the fuzz scripts side by side).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
targets=(jpeg png tiff bmp raw roundtrip)
. "$root/scripts/fuzz-tree.sh"
step=${FUZZ_STEP:-all}
if [ "$step" != run ]; then
  fuzz_configure "$root" "$build"
  cmake --build "$build" --target "${targets[@]/#/vx_fuzz_}"
fi
[ "$step" != build ] || exit 0
# The targets run side by side, one core each.
pids=()
for t in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$t"
  mkdir -p "$corpus"
  if [ "$t" = roundtrip ]; then
    cp -n "$here"/corpus/{jpeg,png,tiff,bmp}/* "$corpus/" 2>/dev/null || true
  else
    cp -n "$here/corpus/$t/"* "$corpus/" 2>/dev/null || true
  fi
  echo "== fuzzing $t for ${seconds}s"
  # Memory limits (the whole process, and any one allocation) that an honest
  # input never reaches; the time limit on one input keeps a pathological
  # case from eating the budget.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/codec/fuzz/vx_fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -artifact_prefix="$build/fuzz-artifacts-$t-" "$corpus" 2>"$build/fuzz-$t.log" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    echo "fuzzer $t found a problem; see $build/fuzz-$t.log"
    tail -40 "$build/fuzz-$t.log"
    status=1
  fi
done
exit $status
