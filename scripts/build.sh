#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $HS_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${HS_BUILD_DIR:-$top/build}
export CCACHE_BASEDIR=$top
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${HS_BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$build" --parallel "$(nproc)"
