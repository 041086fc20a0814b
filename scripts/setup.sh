#!/usr/bin/env bash
# Installs what the build needs (when anything is missing) and builds into
# BUILD_DIR (default: build). Extra arguments go to CMake's configure step.
# BUILD_TARGET names one target to build in place of everything.
# SETUP_STEP=packages stops once what is missing is installed;
# SETUP_STEP=configure stops after the configure step; SETUP_STEP=build
# builds a folder an earlier step configured, without configuring it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

mapfile -t pkgs < <(grep -vE '^\s*(#|$)' "$root/scripts/packages.txt")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  started=$SECONDS
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  [ -z "${VX_PHASE_LOG:-}" ] || echo "packages: install $((SECONDS - started))" >>"$VX_PHASE_LOG"
fi

[ "${SETUP_STEP:-all}" != packages ] || exit 0

# The compiler cache lives outside the source tree.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/photo-editor-ccache}
# Paths below the clone's parent are hashed relative, so several checkouts share hits.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
# VX_PHASE_LOG names a file that gets one line per step with its wall time.
step=${SETUP_STEP:-all}
if [ "$step" != build ]; then
  started=$SECONDS
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
  [ -z "${VX_PHASE_LOG:-}" ] || echo "$(basename "$build"): configure $((SECONDS - started))" >>"$VX_PHASE_LOG"
fi
[ "$step" != configure ] || exit 0
started=$SECONDS
cmake --build "$build" --parallel "${VX_JOBS:-$(nproc)}" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
[ -z "${VX_PHASE_LOG:-}" ] || echo "$(basename "$build"): build $((SECONDS - started))" >>"$VX_PHASE_LOG"
