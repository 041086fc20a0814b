#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build, then again in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer; the threaded
# tests (label tsan) run a third time with ThreadSanitizer. Steps that would
# leave cores idle run beside the next one (the normal pass's tests beside
# the sanitizer build, the fuzz phase from the end of the thread-sanitizer
# build beside the last tests of the sanitizer passes). At
# the end (also after a failure) it prints each phase's wall time and the
# slowest tests of each pass.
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
  stop_background
  echo
  echo "== wall time per phase (seconds, $jobs cores; the normal pass's tests ran beside"
  echo "   the address-sanitizer build, the thread-sanitizer build beside their last"
  echo "   tests and the address-sanitizer tests, the fuzz phase from the end of"
  echo "   that build beside the sanitizer passes' tests)"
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
# report. CTest starts the tests it knows to be slow first, from the times of
# earlier runs (Testing/Temporary/CTestCostData.txt); a test it has no time
# for starts last, which left a sanitizer pass waiting minutes on a few late
# slow tests. A fresh build folder therefore starts from the times at hand:
# those of the normal pass just run (every test, if it ran), else the
# committed ones (scripts/ctest-costs.txt, a normal pass's cost file), and
# over them the pass's own committed times for the tests that are slow under
# its sanitizer (scripts/ctest-costs-NAME.txt, same format, where present).
# CTest keeps the folder's file up to date afterwards.
run_tests() {
  local name=$1 dir=$2 started=$SECONDS rc=0
  shift 2
  local costs=$dir/Testing/Temporary/CTestCostData.txt
  if [ ! -f "$costs" ]; then
    local base=$root/scripts/ctest-costs.txt
    [ "$dir" = "$root/build" ] || [ ! -s "$root/build/Testing/Temporary/CTestCostData.txt" ] ||
      base=$root/build/Testing/Temporary/CTestCostData.txt
    local own=()
    [ ! -f "$root/scripts/ctest-costs-$name.txt" ] || own=("$root/scripts/ctest-costs-$name.txt")
    mkdir -p "$(dirname "$costs")"
    # One line per test (name, runs, seconds) up to the "---" before the
    # failed tests' names; a name in the pass's own file takes its line.
    awk 'FNR == 1 { done = 0 } $0 == "---" { done = 1 } done || NF != 3 { next }
         !($1 in line) { order[n++] = $1 } { line[$1] = $0 }
         END { for (i = 0; i < n; i++) print line[order[i]]; print "---" }' \
      "$base" "${own[@]}" >"$costs"
  fi
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" "$@" 2>&1 |
    tee "$logs/tests-$name.log" || rc=$?
  echo "$(basename "$dir"): tests $((SECONDS - started))" >>"$VX_PHASE_LOG"
  return $rc
}

# The fuzz targets (each decoder, the round trip through the encoders, the
# metadata reader, the selection masks' LZ4 blocks, the cascade and landmark
# loaders, the panorama engine's host records, the face-swap engine's model
# readers, the lens plug-in's XML reader and camera profiles, the colour
# profile readers) over their committed seeds, each for a bounded time. A finding is
# printed with its log for the developers; like the benchmarks it does not
# fail the run. A target that does not build fails it, once the phase is done. Every script's targets are built first, then all of them fuzz
# side by side, each for its whole time. Every script shares one clang tree,
# so each library is compiled once (the photo engines' form of the cascade
# alone is compiled for SSSE3, by its own target).
fuzz_phase() {
  local started=$SECONDS tree entry
  fuzz=(codec/fuzz/run.sh:build-fuzz codec/metadata/fuzz/run.sh:build-fuzz
        engines/selection/fuzz/run.sh:build-fuzz engines/engutil/fuzz/run.sh:build-fuzz
        engines/panorama/fuzz/run.sh:build-fuzz engines/faceswap/fuzz/run.sh:build-fuzz
        engines/face/fuzz/run.sh:build-fuzz engines/layer/fuzz/run.sh:build-fuzz
        modules/edittool/fuzz/run.sh:build-fuzz titles/engine/fuzz/run.sh:build-fuzz
        modules/lens/fuzz/run.sh:build-fuzz modules/colour/fuzz/run.sh:build-fuzz
        tests/stores/run.sh:build-fuzz)
  # fuzz_step STEP SCRIPT TREE: one step of one script, its output in a log;
  # a failed step is listed in fuzz-failed-STEP.
  fuzz_step() {
    FUZZ_STEP=$1 FUZZ_BUILD_DIR=$root/$3 bash "$root/$2" "${FUZZ_SECONDS:-30}" \
      >"$logs/fuzz-$1-${2//\//_}.log" 2>&1 || echo "$2" >>"$logs/fuzz-failed-$1"
  }
  # fuzz_report STEP: each script's log of that step, with a warning for a
  # failed one.
  fuzz_report() {
    local entry run
    for entry in "${fuzz[@]}"; do
      run=${entry%%:*}
      [ -f "$logs/fuzz-$1-${run//\//_}.log" ] || continue
      echo "== fuzz $1: $run"
      cat "$logs/fuzz-$1-${run//\//_}.log"
      ! grep -qxF "$run" "$logs/fuzz-failed-$1" 2>/dev/null ||
        echo "FUZZ WARNING: $run reported a finding or did not build (see its log above)"
    done
  }
  # Builds: every fuzz target of a tree in one build (vx_fuzz), so that no
  # script's last links wait for another's; then each script's own build step,
  # with nothing left to do unless one of its targets failed, gives its log
  # and its failure. The trees side by side.
  for tree in $(printf '%s\n' "${fuzz[@]#*:}" | sort -u); do
    (
      ( . "$root/scripts/fuzz-tree.sh" && fuzz_configure "$root" "$root/$tree" &&
          cmake --build "$root/$tree" --target vx_fuzz -- -k 0 ) >"$logs/fuzz-build-all-$tree.log" 2>&1 || true
      for entry in "${fuzz[@]}"; do
        [ "${entry#*:}" = "$tree" ] && [ -f "$root/${entry%%:*}" ] || continue
        fuzz_step build "${entry%%:*}" "$tree"
      done
    ) &
  done
  wait
  fuzz_report build
  # Every script whose build passed fuzzes at once.
  for entry in "${fuzz[@]}"; do
    [ -f "$root/${entry%%:*}" ] || continue
    ! grep -qxF "${entry%%:*}" "$logs/fuzz-failed-build" 2>/dev/null || continue
    fuzz_step run "${entry%%:*}" "${entry#*:}" &
  done
  wait
  fuzz_report run
  echo "build-fuzz: build+fuzz $((SECONDS - started))" >>"$VX_PHASE_LOG"
  if [ -s "$logs/fuzz-failed-build" ]; then
    echo "FUZZ FAILURE: these scripts' targets did not build:" $(cat "$logs/fuzz-failed-build")
    return 1
  fi
}

# One target of each subsystem with all its batched sources in one unity
# batch, and so every target it builds on (VX_ONE_BATCH_TARGETS), so that a
# file-scope helper, table or constant that meets a name of another source
# of its target fails here rather than in a later change that regroups the
# batches of eight. The normal tree compiles them so: a batch that holds a
# whole target's sources costs no more there than its batches of eight,
# where a tree of its own compiled them all again. CMake stops the configure
# step when a named target has no batch, so that a renamed target or batch
# cannot leave it unchecked.
single_batch_targets=(vx_imageprims vx_buffers vx_codec_core vx_catalogue_ops vx_retouch_effect_masks
                      vx_retouch_tasks vx_retouch_module_core vx_engutil_ambrel6 vx_photo_ambrel6
                      vx_panorama_hdr vx_panorama_process vx_selection_kelto vx_skin_faryn
                      vx_faceswap_models vx_faceswap_yoska vx_face_selvan vx_face_tagweaver vx_orlin_agent
                      vx_layer_dorvik vx_layer_module_core vx_edittool_core vx_lens_plugin_core vx_ingest_access
                      vx_ingest_module vx_colour_manager vx_media vx_clipmaker_core
                      vx_title_engine vx_draw_plugin_core)
# SKIP_SINGLE_BATCH=1 leaves every target in batches of eight.
one_batch=-DVX_ONE_BATCH_TARGETS=
[ "${SKIP_SINGLE_BATCH:-0}" = 1 ] || one_batch+=$(IFS=';'; echo "${single_batch_targets[*]}")

# background NAME COMMAND...: runs a step beside the one that follows, at a
# lower priority, so that it takes the cores the foreground step leaves idle
# (a build's links, a test pass's last long tests) rather than slow it; its
# output is kept and printed when the step is awaited (await NAME). It runs
# in a process group of its own, so that a failed run stops it.
declare -A bg_pid
background() {
  local name=$1
  shift
  set -m
  ( renice -n 10 -p "$BASHPID" >/dev/null 2>&1 || true; "$@" ) >"$logs/bg-$name.out" 2>&1 &
  bg_pid[$name]=$!
  set +m
}
await() {
  local rc=0
  wait "${bg_pid[$1]}" || rc=$?
  unset "bg_pid[$1]"
  cat "$logs/bg-$1.out"
  return $rc
}
stop_background() {
  local name
  for name in "${!bg_pid[@]}"; do
    kill -TERM -- "-${bg_pid[$name]}" 2>/dev/null
    wait "${bg_pid[$name]}" 2>/dev/null
  done
}

# FUZZ_ONLY=1 runs the fuzz phase alone: with FUZZ_SECONDS, a longer run of
# every target outside CI.
if [ "${FUZZ_ONLY:-0}" = 1 ]; then
  fuzz_phase
  exit
fi

# The sanitizer trees' configure options; only what the tsan label needs is
# built there (target vx_tsan). clang compiles the address-sanitizer tree in
# about half gcc's CPU time (docs/ci.md); the gcc trees keep gcc's warnings.
asan_options=(-DVX_SANITIZE=ON -DVX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
              -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
tsan_options=(-DVX_TSAN=ON -DVX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
tsan_build() {
  local rc=0
  BUILD_DIR=$root/build-tsan BUILD_TARGET=vx_tsan SETUP_STEP=build "$root/scripts/setup.sh" || rc=$?
  : >"$logs/tsan-built"
  return $rc
}
# The fuzz phase once the thread-sanitizer build is done (passed or not): its
# tree's build takes the cores the address-sanitizer pass's last tests leave
# idle, and its targets run beside what is left of that pass and the
# thread-sanitizer pass.
fuzz_after_tsan_build() {
  while [ ! -e "$logs/tsan-built" ]; do sleep 2; done
  fuzz_phase
}
# A configure step runs on one core: the sanitizer trees are configured
# side by side, beside the normal tree's configure step and build, rather
# than each before its own build.
configure_sanitizer_trees() {
  local rc=0 tsan_pid=
  if [ "$tsan" != 0 ]; then
    BUILD_DIR=$root/build-tsan SETUP_STEP=configure "$root/scripts/setup.sh" "${tsan_options[@]}" &
    tsan_pid=$!
  fi
  BUILD_DIR=$root/build-asan SETUP_STEP=configure "$root/scripts/setup.sh" "${asan_options[@]}" || rc=$?
  [ -z "$tsan_pid" ] || wait "$tsan_pid" || rc=$?
  return $rc
}

sanitizers=1
[ "${SKIP_SANITIZERS:-0}" != 1 ] || sanitizers=0

# The trees side by side take about 13 GB at their peak (the address-sanitizer
# tree alone 6.5 GB) and the compiler cache up to its own limit: a disk with
# less free says so before the first build rather than fail in a compiler's
# output halfway through.
free_gb=$(df -Pk "$root" | awk 'NR == 2 { print int($4 / 1048576) }')
need_gb=2
[ $sanitizers = 0 ] || need_gb=16
if [ "$free_gb" -lt "$need_gb" ]; then
  echo "WARNING: $free_gb GB free under $root, where the run needs about $need_gb GB"
fi
tsan=$sanitizers
[ "${SKIP_TSAN:-0}" != 1 ] || tsan=0

# What is missing is installed first; then the three trees are configured
# at once. Project code, the generated wrappers included, builds without a
# warning, optimised: some warnings (array bounds, overflowing writes) only
# show there.
BUILD_DIR=$root/build SETUP_STEP=packages "$root/scripts/setup.sh"
[ $sanitizers = 0 ] || background configure configure_sanitizer_trees
BUILD_DIR=$root/build SETUP_STEP=configure "$root/scripts/setup.sh" -DVX_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
  "$one_batch"
BUILD_DIR=$root/build SETUP_STEP=build "$root/scripts/setup.sh"
# The normal pass's tests run beside the sanitizer build; a failure stops the
# run once that build is done.
if [ $sanitizers = 1 ]; then
  background normal run_tests normal "$root/build" --timeout 600
else
  run_tests normal "$root/build" --timeout 600
fi

if [ $sanitizers = 1 ]; then
  await configure
  BUILD_DIR=$root/build-asan SETUP_STEP=build "$root/scripts/setup.sh"
  # A CI machine keeps nothing of the run: the linked tree's object files
  # (2 GB) make room for the thread-sanitizer build.
  [ "${CI:-}" != true ] || find "$root/build-asan" -name '*.o' -delete
  # The thread-sanitizer build takes the cores the normal pass's last long
  # tests and then the address-sanitizer tests leave idle rather than wait
  # for them.
  [ $tsan = 0 ] || background tsan-build tsan_build
  [ $tsan = 0 ] || [ "${SKIP_FUZZ:-0}" = 1 ] || background fuzz fuzz_after_tsan_build
  await normal
  run_tests asan-ubsan "$root/build-asan" --timeout 900
  # A CI machine keeps nothing of the run: the passed build's disk goes to the
  # next one, removed beside the next pass rather than on its way (a tree of
  # linked sanitizer programs takes seconds to remove).
  if [ "${CI:-}" = true ]; then
    rm -rf "$root/build-asan.removed"
    mv "$root/build-asan" "$root/build-asan.removed"
    background remove-asan rm -rf "$root/build-asan.removed"
  fi
  # What is left of the thread-sanitizer build goes ahead of the fuzz phase
  # (where the user may raise a priority).
  [ $tsan = 0 ] || renice -n 0 -g "${bg_pid[tsan-build]}" >/dev/null 2>&1 || true
fi

# Without the thread-sanitizer pass the fuzz phase runs here, on its own.
if [ "${SKIP_FUZZ:-0}" != 1 ] && [ -z "${bg_pid[fuzz]:-}" ]; then
  fuzz_phase
fi

# The thread-sanitizer pass runs only with the sanitizer pass, which started
# its build.
if [ $tsan = 1 ]; then
  await tsan-build
  TSAN_OPTIONS=second_deadlock_stack=1 run_tests tsan "$root/build-tsan" --timeout 900 -L tsan
fi
[ -z "${bg_pid[fuzz]:-}" ] || await fuzz
[ -z "${bg_pid[remove-asan]:-}" ] || await remove-asan
