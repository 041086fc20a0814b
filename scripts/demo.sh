#!/usr/bin/env bash
# Sets up, builds the staged application (the launcher, the script host, the
# modules and plug-ins; target vx_app, no test or benchmark program) and runs
# the application's main job through the launcher:
#   scripts/demo.sh [INPUT_PHOTO [OUTPUT_PATH]]
# The job opens the photo, turns and crops it, renders it through the retouch
# core one adjustment more at a time (the README lists them), printing per
# adjustment the core's answer and the colour mean before and after, and saves
# it as JPEG; beside it, a contact sheet of the photo, each adjustment alone
# and all together (NAME-sheet.png, its path printed). Then one step per
# tool a script reaches (the edit tools, face analysis, layers, a title), a line
# each, and a second sheet of each tool's input and result (NAME-tools.png);
# the last line gives the peak resident memory and address space.
# A failed render ends it with status 1, as does any failed tool step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
BUILD_DIR=$build BUILD_TARGET=vx_app "$root/scripts/setup.sh"
exec "$build/app/Contents/MacOS/launcher" "$@"
