#!/usr/bin/env bash
# Builds the panorama engine's host-record fuzz target with clang in the
# build folder the other fuzz scripts share and runs it, from a few records
# the slots accept, for a bounded time.
#   engines/panorama/fuzz/run.sh [SECONDS]   (default 30)
# FUZZ_STEP=build only configures and builds; FUZZ_STEP=run only runs what an
# earlier build step made.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
. "$root/scripts/fuzz-tree.sh"
fuzz_build_step "$root" "$build" panorama_records_fuzz
corpus=$build/fuzz-corpus/panorama-records
fuzz_fresh_corpus "$corpus"
# Seeds, one a slot group (the first byte), the fields little-endian 32-bit
# values, each record followed by its null-pixels flag byte: an image record
# of 64 x 48 B, G, R pixels; an incremental run over one (previous panorama,
# render targets and mask of its incremental size); a seam over 32 x 24
# records whose masks are set; a stitch with the default setting.
/usr/bin/python3 - "$corpus" <<'PY'
import struct, sys
def image(w, h, c=3, stride=None, fmt=0):
    return struct.pack('<5i', w, h, c, stride if stride is not None else w * c, fmt) + b'\0'
def mask(w, h, stride=None):
    return struct.pack('<3i', w, h, stride if stride is not None else w) + b'\0'
texture = bytes((x * 37 + (x // 7) * 101) & 255 for x in range(4096))
out = sys.argv[1]
open(out + '/image', 'wb').write(b'\0' + image(64, 48) + texture)
open(out + '/image-bgra', 'wb').write(b'\0' + image(64, 48, 4, 256, 1) + texture)
inc = image(128, 96) + image(200, 96) * 3 + mask(200, 96)
open(out + '/incremental', 'wb').write(b'\1' + inc + texture)
seam = image(32, 24) * 3 + (struct.pack('<3i', 32, 24, 32) + b'\0') * 4 + struct.pack('<5i', 2, 2, 29, 21, 10)
open(out + '/seam', 'wb').write(b'\2' + seam + b'\xff' * 64)
setting = struct.pack('<i', 0x801) + struct.pack('<2i', 600, 2500) + struct.pack('<2f', 2.0, 0.05)
setting += struct.pack('<3i', 9, 100, 2048) + struct.pack('<i', 100) + mask(200, 100)
open(out + '/stitch', 'wb').write(b'\3' + setting)
PY
fuzz_run "$build/engines/panorama/fuzz/panorama_records_fuzz" "$seconds" "$build/fuzz-artifacts-panorama-records-" "$corpus" -timeout=30
