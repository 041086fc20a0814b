#!/usr/bin/env bash
# Builds the cascade loaders' fuzz targets (the reference form and the photo
# engines' form) and the landmark model's with clang in the build folder the
# other fuzz scripts share and runs them, from a few models the libraries'
# tests would accept, for a bounded time.   engines/engutil/fuzz/run.sh [SECONDS]   (default 30)
# FUZZ_STEP=build only configures and builds; FUZZ_STEP=run only runs what an
# earlier build step made.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
. "$root/scripts/fuzz-tree.sh"
step=${FUZZ_STEP:-all}
if [ "$step" != run ]; then
  # The photo engines' form is compiled for SSSE3 by its own target
  # (fuzz/CMakeLists.txt), not by the tree's flags.
  fuzz_configure "$root" "$build"
  cmake --build "$build" --target cade_fuzz cade_ambrel6_fuzz reg_fuzz reg_yoska_fuzz
fi
[ "$step" != build ] || exit 0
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
# The targets run side by side, one core each.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/engines/engutil/fuzz/cade_fuzz" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=2048 -artifact_prefix="$build/fuzz-artifacts-cade-" "$corpus" &
cade=$!

# The photo engines' form, through its binary and text loaders: the same
# seeds and the one-stage model as text.
corpus6=$build/fuzz-corpus/cade-ambrel6
mkdir -p "$corpus6"
cp "$corpus"/*.cade "$corpus6"/
printf 'sample size 20 20\n#stage 1\nstage0\nid 0\npose label 2\n#subspace 1\nchild id -1\nthreshold 0\n#weak 1\nweak0\ntilted 0\nrect0 1 1 4 3 -1\nrect1 1 4 4 3 1\nrect2 0 0 0 0 0\nminimum bin value -1\nbin interval 1\n#bin 2\nbin0\nvalue -0.5\nbin1\nvalue 0.5\n' \
  > "$corpus6/one.txt"
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/engines/engutil/fuzz/cade_ambrel6_fuzz" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=2048 -artifact_prefix="$build/fuzz-artifacts-cade6-" "$corpus6" &
cade6=$!

# The landmark model's loaders, from a one-stage binary model (two ferns of
# one and two features) and the same model in text form; for the 37-point
# form and for the face-swap engine's 7-point one (landmarks taken modulo 7).
corpus=$build/fuzz-corpus/regressor
corpus7=$build/fuzz-corpus/regressor7
mkdir -p "$corpus" "$corpus7"
for points in 37 7; do
/usr/bin/python3 - "$([ $points = 37 ] && echo "$corpus" || echo "$corpus7")" $points <<'PY'
import math, struct, sys
n = int(sys.argv[2])
mean = [(20 + 10 * math.cos(2 * math.pi * i / n), 20 + 12 * math.sin(2 * math.pi * i / n)) for i in range(n)]
ferns = [[(4, 1.0, 0.0, 9, -1.0, 0.0, 5)], [(0, 0.5, 0.5, 28, 0.0, -1.0, -3), (17, 0.0, 0.0, 21, 1.0, 1.0, 0)]]
ferns = [[(l0 % n, x0, y0, l1 % n, x1, y1, t) for l0, x0, y0, l1, x1, y1, t in fern] for fern in ferns]
out = b''.join(struct.pack('<ff', x, y) for x, y in mean) + struct.pack('<ii', 1, len(ferns))
text = 'mean shape\n#pts %d\n' % n + ''.join('pt%d\nx %f\ny %f\n' % (i, x, y) for i, (x, y) in enumerate(mean))
text += '#strong 1\nstrong0\n#weak %d\n' % len(ferns)
for w, fern in enumerate(ferns):
    out += struct.pack('<i', len(fern))
    text += 'weak%d\n#feature %d\n' % (w, len(fern))
    for k, (l0, x0, y0, l1, x1, y1, t) in enumerate(fern):
        out += struct.pack('<iffiffi', l0, x0, y0, l1, x1, y1, t)
        text += 'feature%d\n' % k + ''.join('pixel%d\nlandmark index: %d\nx_offset: %f\ny_offset: %f\n' % p
                                             for p in ((0, l0, x0, y0), (1, l1, x1, y1))) + 'threshold %d\n' % t
    bins = 1 << len(fern)
    out += struct.pack('<i', bins) + struct.pack('<e', 0.25) * (2 * n * bins)
    text += '#bin %d\n' % bins + ''.join('delta_shape%d\n' % b + 'x 0.250000\ny 0.250000\n' * n for b in range(bins))
open(sys.argv[1] + '/one.regressor', 'wb').write(out)
open(sys.argv[1] + '/one.txt', 'w').write(text)
PY
done
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/engines/engutil/fuzz/reg_fuzz" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=2048 -artifact_prefix="$build/fuzz-artifacts-reg-" "$corpus" &
reg=$!
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/engines/engutil/fuzz/reg_yoska_fuzz" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=2048 -artifact_prefix="$build/fuzz-artifacts-reg7-" "$corpus7" &
reg7=$!
status=0
wait $cade || { echo "fuzzer cade found a problem"; status=1; }
wait $cade6 || { echo "fuzzer cade_ambrel6 found a problem"; status=1; }
wait $reg || { echo "fuzzer reg found a problem"; status=1; }
wait $reg7 || { echo "fuzzer reg_yoska found a problem"; status=1; }
exit $status
