# Sourced by every fuzz script (POSIX sh): fuzz_configure SOURCE BUILD
# [EXTRA_FLAGS] configures a clang tree for fuzz targets, the same way for
# every script, so that the scripts sharing a tree never reconfigure it.
# Our code carries coverage and sanitizers; the fuzzer main comes at link
# time. Line tables are all a finding's stack needs: full debug information
# took about a tenth of each compile and more of each link.
fuzz_configure() {
  fuzz_flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer${3:+ $3}"
  fuzz_optimise="-O2 -gline-tables-only -DNDEBUG"
  fuzz_launcher=
  if command -v ccache >/dev/null; then
    fuzz_launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  fi
  # shellcheck disable=SC2086
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$fuzz_flags" -DCMAKE_CXX_FLAGS="$fuzz_flags" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$fuzz_optimise" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$fuzz_optimise" \
    -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF $fuzz_launcher >/dev/null
}
