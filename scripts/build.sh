#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $HS_BUILD_DIR).
# Usage: build.sh [TARGET...]   (no target: everything, tests included)
# Extra CMake options may be given in HS_CMAKE_ARGS; HS_JOBS sets the jobs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${HS_BUILD_DIR:-$top/build}
export CCACHE_BASEDIR=$top
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Line tables only (-g1): backtraces and sanitizer reports keep file and line,
# while object files stay small enough for many build folders on one disk.
# shellcheck disable=SC2086
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${HS_BUILD_TYPE:-RelWithDebInfo} \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  ${HS_CMAKE_ARGS:-} > /dev/null
if [ $# -gt 0 ]; then
  cmake --build "$build" --parallel "${HS_JOBS:-$(nproc)}" --target "$@"
else
  cmake --build "$build" --parallel "${HS_JOBS:-$(nproc)}"
fi
