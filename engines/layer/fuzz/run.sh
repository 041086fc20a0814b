#!/usr/bin/env bash
# Builds the layer engine's fuzz targets with clang in the build folder the
# other fuzz scripts share and runs each for a bounded time: the slot
# records from a few records the slots accept, the text model's block
# reader from the stored blocks of a new context and of "a", line feed, "b",
# the module's image records from a 24 x 16 layer over its own array.
#   engines/layer/fuzz/run.sh [SECONDS]   (default 30, per target)
# FUZZ_STEP=build only configures and builds; FUZZ_STEP=run only runs what an
# earlier build step made.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
. "$root/scripts/fuzz-tree.sh"
fuzz_build_step "$root" "$build" layer_records_fuzz layer_text_block_fuzz layer_image_records_fuzz
here=$root/engines/layer/fuzz
corpus=$build/fuzz-corpus/layer-records
fuzz_fresh_corpus "$corpus"
# Seeds, one a slot group (the first byte), the fields little-endian 32-bit
# values: a blend of two 24 x 16 BGRA buffers in multiply and in dissolve;
# a shape over one; a brush stroke over one; and the committed inputs of
# seeds/layer-records (a dissolve blend whose region lies far below its
# rows, a polygon of 14 million sides, a stroke far past its output).
cp "$here/seeds/layer-records/"* "$corpus/"
/usr/bin/python3 - "$corpus" <<'PY'
import struct, sys
def buffer(w, h, c=4, stride=None, roi=None):
    roi = roi or (0, 0, w, h)
    return struct.pack('<4i', w, h, stride if stride is not None else w * c, c) + b'\0\0' + \
        struct.pack('<4i', *roi) + b'\0'
def blend(mode, opacity, key=1, mw=0, mh=0, scale=1.0):
    return struct.pack('<2i', mode, opacity) + b'\0' + struct.pack('<5i', key, 0, 0, mw, mh) + struct.pack('<f', scale)
texture = bytes((x * 37 + (x // 7) * 101) & 255 for x in range(4096))
out = sys.argv[1]
open(out + '/blend', 'wb').write(b'\0' + buffer(24, 16) + buffer(24, 16) + blend(3, 70) + texture)
open(out + '/dissolve', 'wb').write(b'\0' + buffer(24, 16) + buffer(24, 16) + blend(27, 60, 5, 24, 16) + texture)
shape = buffer(24, 16) + struct.pack('<i', 3) + struct.pack('<4f', 12, 8, 20, 8) + struct.pack('<i', 1)
shape += struct.pack('<8i', 10, 20, 30, 255, 40, 50, 60, 255) + struct.pack('<i', 0) + b'\0'
shape += struct.pack('<i', 2) + struct.pack('<16f', *([3, 1] * 8)) + struct.pack('<4i', 2, 0, 5, 0)
open(out + '/shape', 'wb').write(b'\4' + shape + b'\1' + texture)
brush = struct.pack('<5i', 0, 0, 0, 9, 50) + struct.pack('<5i', 30, 160, 220, 255, 100)
brush += buffer(24, 16) + buffer(24, 16, 1) + buffer(24, 16) + struct.pack('<16f', *([4, 4, 20, 12] * 4))
open(out + '/brush', 'wb').write(b'\5' + brush + b'\0' * 8 + texture)
PY
fuzz_run "$build/engines/layer/fuzz/layer_records_fuzz" "$seconds" "$build/fuzz-artifacts-layer-records-" "$corpus" -timeout=30
corpus=$build/fuzz-corpus/layer-text-block
fuzz_fresh_corpus "$corpus"
# Seeds: the engine tests' block of a new context (172 bytes), and the same
# with "a", line feed, "b" in two paragraphs (280 bytes).
/usr/bin/python3 - "$corpus" "$root/engines/layer/tests/text_empty_block.hex" <<'PY'
import struct, sys
empty = bytes(int(x, 16) for line in open(sys.argv[2]) if not line.startswith('#') for x in line.split())
open(sys.argv[1] + '/empty', 'wb').write(empty)
header = bytearray(empty[:104])
struct.pack_into('<I', header, 0, 280)
struct.pack_into('<I', header, 100, 2)
glyph = lambda c: struct.pack('<If4i4BI', c, 24.0, 255, 255, 255, 255, 0, 0, 0, 0, 256)
paragraph = lambda n: struct.pack('<4BfI', 0, 0, 0, 0, 0.0, n)
name = ''.join(struct.pack('<I', ord(c)).decode('latin-1') for c in 'Arial\0').encode('latin-1')
block = bytes(header) + paragraph(2) + glyph(97) + glyph(10) + paragraph(2) + glyph(98) + glyph(32) + name
assert len(block) == 280
open(sys.argv[1] + '/two-paragraphs', 'wb').write(block)
PY
fuzz_run "$build/engines/layer/fuzz/layer_text_block_fuzz" "$seconds" "$build/fuzz-artifacts-layer-text-block-" "$corpus"
corpus=$build/fuzz-corpus/layer-image-records
fuzz_fresh_corpus "$corpus"
# Seeds, one a slot group (the first byte): a 24 x 16 BGRA layer over an
# array of exactly its pixels (its float count, width, height, stride, the
# packed-stride, channel and depth bytes, its region) with a shadow and a
# border; the same layer as source and output of the styles drawn alone; as
# the text editor's and the text layer's target; and the committed inputs
# of seeds/layer-image-records (a shadow into an output of rows without
# pixels).
cp "$here/seeds/layer-image-records/"* "$corpus/"
/usr/bin/python3 - "$corpus" <<'PY'
import struct, sys
def record(w=24, h=16, floats=None):
    floats = w * h if floats is None else floats
    return struct.pack('<4i', floats, w, h, 4 * w) + b'\0\0\0' + struct.pack('<4i', 0, 0, w, h)
texture = bytes((x * 37 + (x // 7) * 101) & 255 for x in range(1536))
out = sys.argv[1]
styles = struct.pack('<4i', 0, 0, 0, 4) + struct.pack('<2i', 3, 45) + struct.pack('<4i', 255, 0, 0, 2) + struct.pack('<2i', 60, 80)
open(out + '/styles', 'wb').write(b'\0' + record() + styles + texture)
open(out + '/alone', 'wb').write(b'\1' + record() + record() + struct.pack('<2i', 3, 2) + texture)
open(out + '/editor', 'wb').write(b'\2' + record(64, 32) + struct.pack('<4i', 200, 20, 0, 0) + texture)
open(out + '/text', 'wb').write(b'\3' + record(64, 32) + texture)
PY
# The font libraries' process-long caches are not leaks of the drawing.
LSAN_OPTIONS=suppressions=$root/platform/draw2d/tests/font-leaks.supp:print_suppressions=0 \
  fuzz_run "$build/engines/layer/fuzz/layer_image_records_fuzz" "$seconds" "$build/fuzz-artifacts-layer-image-records-" \
  "$corpus" -timeout=30
