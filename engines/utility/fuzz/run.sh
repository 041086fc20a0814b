#!/usr/bin/env bash
# Builds the cascade loader's fuzz target with clang in a build folder of its
# own and runs it, from a few cascades the library's tests would accept, for
# a bounded time.   engines/utility/fuzz/run.sh [SECONDS]   (default 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target cade_fuzz
corpus=$build/fuzz-corpus/cade
mkdir -p "$corpus"
# Seeds: a one-stage model (sample 20 x 20, one stump) and a two-stage chain.
/usr/bin/python3 - "$corpus" <<'PY'
import struct, sys
def stage(i, child, weaks):
    w = [i, 2, 1, child]
    out = struct.pack('<4i', *w) + struct.pack('<f', 0.0) + struct.pack('<i', weaks)
    for _ in range(weaks):
        out += struct.pack('<i', 0)
        out += struct.pack('<4if', 1, 1, 4, 3, -1.0) + struct.pack('<4if', 1, 4, 4, 3, 1.0)
        out += struct.pack('<4if', 0, 0, 0, 0, 0.0)
        out += struct.pack('<ffi', -1.0, 1.0, 2) + struct.pack('<ff', -0.5, 0.5)
    return out
open(sys.argv[1] + '/one.cade', 'wb').write(struct.pack('<3i', 20, 20, 1) + stage(0, -1, 1))
open(sys.argv[1] + '/two.cade', 'wb').write(struct.pack('<3i', 20, 20, 2) + stage(0, 1, 4) + stage(1, -1, 5))
PY
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/engines/utility/fuzz/cade_fuzz" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=2048 -artifact_prefix="$build/fuzz-artifacts-cade-" "$corpus"
