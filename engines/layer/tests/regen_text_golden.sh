#!/usr/bin/env bash
# Rewrites the text object's stored images (golden/text_*.png) from the
# current drawing: run only when a change of the drawing is intended.
# BUILD_DIR names the build folder (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake --build "$build" --target layer_text_golden_test
VX_TEXT_GOLDEN_WRITE=1 "$build/engines/layer/tests/layer_text_golden_test"
