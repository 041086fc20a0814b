#!/usr/bin/env bash
# Sets up, builds and runs the application's main job through the launcher:
#   scripts/demo.sh [INPUT_PHOTO [OUTPUT_PATH]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
BUILD_DIR=$build "$root/scripts/setup.sh"
exec "$build/app/Contents/MacOS/launcher" "$@"
