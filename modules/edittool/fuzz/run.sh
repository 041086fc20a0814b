#!/usr/bin/env bash
# Builds the edit tool module's record fuzz target with clang in the build
# folder the other fuzz scripts share and runs it, from a few records
# scripts hand the tools, for a bounded time.
#   modules/edittool/fuzz/run.sh [SECONDS]   (default 30)
# FUZZ_STEP=build only configures and builds; FUZZ_STEP=run only runs what an
# earlier build step made.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
. "$root/scripts/fuzz-tree.sh"
fuzz_build_step "$root" "$build" edittool_records_fuzz
corpus=$build/fuzz-corpus/edittool-records
fuzz_fresh_corpus "$corpus"
# Seeds in the target's encoding (tag byte, then the value): a rectangle of
# four ints, a list of two str paths, a setting dictionary with every key,
# and a list of three landmark pairs.
/usr/bin/python3 - "$corpus" <<'PY'
import struct, sys
out = sys.argv[1]
def i64(v): return b'\x01' + struct.pack('<q', v)
def f64(v): return b'\x03' + struct.pack('<d', v)
def text(s): b = s.encode(); return b'\x04' + bytes([len(b)]) + b
def tup(*items): return b'\x06' + bytes([len(items)]) + b''.join(items)
def lst(*items): return b'\x07' + bytes([len(items)]) + b''.join(items)
def dct(*pairs): return b'\x08' + bytes([len(pairs)]) + b''.join(bytes([k]) + v for k, v in pairs)
open(out + '/rect', 'wb').write(tup(i64(1), i64(2), i64(30), i64(40)))
open(out + '/paths', 'wb').write(lst(text('a.png'), text('b/c.jpg')))
open(out + '/setting', 'wb').write(dct((0, i64(1)), (1, i64(0)), (2, i64(2)), (3, tup(i64(1), i64(2), i64(3), i64(4)))))
open(out + '/points', 'wb').write(lst(tup(f64(1.5), f64(2.0)), tup(i64(3), f64(4.0)), lst(f64(5.0), i64(6))))
PY
fuzz_run "$build/modules/edittool/fuzz/edittool_records_fuzz" "$seconds" "$build/fuzz-artifacts-edittool-records-" "$corpus" -timeout=30
