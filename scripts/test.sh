#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build, then again in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer; the threaded
# tests (label tsan) run a third time with ThreadSanitizer. At the end (also
# after a failure) it prints each phase's wall time and the slowest tests of
# each pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

logs=$(mktemp -d)
export VX_PHASE_LOG=$logs/phases
: >"$VX_PHASE_LOG"
run_started=$SECONDS

report() {
  local rc=$?
  set +e +o pipefail
  echo
  echo "== wall time per phase (seconds, $jobs cores)"
  awk -F': ' '{ split($2, a, " "); printf "  %-24s %-10s %6d\n", $1, a[1], a[2] }' "$VX_PHASE_LOG"
  printf '  %-35s %6d\n' "whole run" $((SECONDS - run_started))
  local pass
  for pass in "$logs"/tests-*.log; do
    [ -f "$pass" ] || continue
    echo "== slowest tests of $(basename "$pass" .log | sed 's/^tests-//') (seconds)"
    sed -nE 's/.*Test +#[0-9]+: ([^ ]+) [ .*]+[A-Za-z*]+[^0-9]* ([0-9.]+) sec.*/\2 \1/p' "$pass" |
      sort -rn | head -20 | awk '{ printf "  %8.1f  %s\n", $1, $2 }'
  done
  rm -rf "$logs"
  exit $rc
}
trap report EXIT

# run_tests NAME BUILD_DIR [CTEST ARGS...]: one pass, its output kept for the
# report. A fresh build folder starts from the committed test times
# (scripts/ctest-costs.txt, a normal pass's CTestCostData.txt), so the slow
# tests start first rather than last; CTest keeps them up to date afterwards.
run_tests() {
  local name=$1 dir=$2 started=$SECONDS rc=0
  shift 2
  if [ ! -f "$dir/Testing/Temporary/CTestCostData.txt" ]; then
    mkdir -p "$dir/Testing/Temporary"
    cp "$root/scripts/ctest-costs.txt" "$dir/Testing/Temporary/CTestCostData.txt"
  fi
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" "$@" 2>&1 |
    tee "$logs/tests-$name.log" || rc=$?
  echo "$(basename "$dir"): tests $((SECONDS - started))" >>"$VX_PHASE_LOG"
  return $rc
}

# Project code, the generated wrappers included, builds without a warning,
# optimised: some warnings (array bounds, overflowing writes) only show there.
BUILD_DIR=$root/build "$root/scripts/setup.sh" -DVX_WERROR=ON -DCMAKE_BUILD_TYPE=Release
run_tests normal "$root/build" --timeout 600

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
  BUILD_DIR=$root/build-asan "$root/scripts/setup.sh" -DVX_SANITIZE=ON -DVX_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug
  run_tests asan-ubsan "$root/build-asan" --timeout 900
  # A CI machine keeps nothing of the run: the passed build's disk goes to the
  # next one.
  if [ "${CI:-}" = true ]; then
    rm -rf "$root/build-asan"
  fi
fi

# Only what the tsan label needs is built (target vx_tsan).
if [ "${SKIP_SANITIZERS:-0}" != 1 ] && [ "${SKIP_TSAN:-0}" != 1 ]; then
  BUILD_DIR=$root/build-tsan BUILD_TARGET=vx_tsan "$root/scripts/setup.sh" -DVX_TSAN=ON \
    -DVX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  TSAN_OPTIONS=second_deadlock_stack=1 run_tests tsan "$root/build-tsan" --timeout 900 -L tsan
fi

# The fuzz targets (each decoder, the round trip through the encoders, the
# metadata reader) over their committed seeds, each for a bounded time. A
# finding is printed with its log for the developers; like the benchmarks it
# does not fail the run.
if [ "${SKIP_FUZZ:-0}" != 1 ]; then
  started=$SECONDS
  for run in "$root"/codec/fuzz/run.sh "$root"/codec/metadata/fuzz/run.sh "$root"/engines/engutil/fuzz/run.sh; do
    [ -f "$run" ] || continue
    FUZZ_BUILD_DIR=$root/build-fuzz bash "$run" "${FUZZ_SECONDS:-30}" ||
      echo "FUZZ WARNING: $run reported a finding (see its log above)"
  done
  echo "build-fuzz: build+fuzz $((SECONDS - started))" >>"$VX_PHASE_LOG"
fi
