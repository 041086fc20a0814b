# Sourced by every fuzz script (POSIX sh): fuzz_configure SOURCE BUILD
# [EXTRA_FLAGS] configures a clang tree for fuzz targets, the same way for
# every script, so that the scripts sharing a tree never reconfigure it.
# Our code carries coverage and sanitizers; the fuzzer main comes at link
# time. Line tables are all a finding's stack needs: full debug information
# took about a tenth of each compile and more of each link. Unoptimised: with
# the sanitizers' and coverage's instrumentation, optimising took most of
# each compile (the tree's 311 steps 512 CPU-s at -O2, 221 at -O0; -O1 and
# -Og cut little), while the targets' inputs are small and every script's
# 30 s runs clean either way.
fuzz_configure() {
  fuzz_flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer${3:+ $3}"
  fuzz_optimise="-O0 -gline-tables-only -DNDEBUG"
  fuzz_launcher=
  if command -v ccache >/dev/null; then
    fuzz_launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  fi
  # shellcheck disable=SC2086
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$fuzz_flags" -DCMAKE_CXX_FLAGS="$fuzz_flags" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$fuzz_optimise" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$fuzz_optimise" \
    -DVX_FUZZ=ON -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF $fuzz_launcher >/dev/null
}

# fuzz_build_step SOURCE BUILD TARGET...: the build step of a fuzz script.
# Unless FUZZ_STEP is "run", configures the tree and builds the targets;
# with FUZZ_STEP "build" the script ends there.
fuzz_build_step() {
  fuzz_source=$1
  fuzz_tree=$2
  shift 2
  if [ "${FUZZ_STEP:-all}" != run ]; then
    fuzz_configure "$fuzz_source" "$fuzz_tree"
    cmake --build "$fuzz_tree" --target "$@"
  fi
  [ "${FUZZ_STEP:-all}" != build ] || exit 0
}

# fuzz_run TARGET SECONDS ARTIFACTS CORPUS [OPTION...]: runs a built fuzz
# target over its corpus for SECONDS with the sanitizers' and the memory
# limits every script uses; findings are written with the prefix ARTIFACTS.
fuzz_run() {
  fuzz_target=$1
  fuzz_seconds=$2
  fuzz_artifacts=$3
  fuzz_corpus=$4
  shift 4
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$fuzz_target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -artifact_prefix="$fuzz_artifacts" "$@" "$fuzz_corpus"
}

# fuzz_fresh_corpus DIR: an empty corpus folder for a run's seeds, for
# targets whose inputs each cost much (the inputs an earlier run found would
# be run again first, past the run's time).
fuzz_fresh_corpus() {
  rm -rf "$1"
  mkdir -p "$1"
}
