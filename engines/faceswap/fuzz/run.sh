#!/usr/bin/env bash
# Builds the face-swap engine's model-reader fuzz target with clang in the
# build folder the other fuzz scripts share and runs it, from the built-in
# models, for a bounded time.
#   engines/faceswap/fuzz/run.sh [SECONDS]   (default 30)
# FUZZ_STEP=build only configures and builds; FUZZ_STEP=run only runs what an
# earlier build step made.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
. "$root/scripts/fuzz-tree.sh"
fuzz_build_step "$root" "$build" faceswap_models_fuzz
corpus=$build/fuzz-corpus/faceswap-models
fuzz_fresh_corpus "$corpus"
# Seeds: the first byte picks the model (0 the shape model's text, 1 a smile
# classifier). The built-in shape model's lines and the built-in
# full-smile classifier as 32-bit words.
/usr/bin/python3 - "$corpus" "$root/engines/faceswap/models/smile/data" "$root/engines/engutil/shapemodel/data" <<'PY'
import ast, re, struct, sys
out, data, shape_data = sys.argv[1], sys.argv[2], sys.argv[3]
src = open(shape_data + '/asm_model_1.inc').read()
lines = [ast.literal_eval(m) for m in re.findall(r'^"(?:[^"\\]|\\.)*"', src, re.M)]
open(out + '/shape', 'wb').write(b'\0' + '\n'.join(lines).encode() + b'\n')
body = re.sub(r'/\*.*?\*/', '', open(data + '/g_full_smile_model_array.inc').read(), flags=re.S)
words = [int(w) for w in re.findall(r'-?\d+', body)]
open(out + '/smile-words', 'wb').write(b'\1' + struct.pack('<%di' % len(words), *words))
PY
fuzz_run "$build/engines/faceswap/fuzz/faceswap_models_fuzz" "$seconds" "$build/fuzz-artifacts-faceswap-models-" "$corpus" -timeout=30 -max_len=1048576
