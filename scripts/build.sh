#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $HS_BUILD_DIR).
# Usage: build.sh [TARGET...]   (no target: everything, tests included)
# Extra CMake options may be given in HS_CMAKE_ARGS; HS_JOBS sets the jobs.
# With HS_PROGRESS=1 (the run script) it says first how many steps the build
# has and then shows its progress as a percentage on one line; compiler
# messages still appear in full.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${HS_BUILD_DIR:-$top/build}
jobs=${HS_JOBS:-$(nproc)}
export CCACHE_BASEDIR=$top
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
first_run=1
[ -f "$build/build.ninja" ] && first_run=0
# Line tables only (-g1): backtraces and sanitizer reports keep file and line,
# while object files stay small enough for many build folders on one disk.
# The configure output is kept in the build folder and shown when
# configuring fails.
mkdir -p "$build"
configure_log=$build/configure.log
# shellcheck disable=SC2086
if ! cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${HS_BUILD_TYPE:-RelWithDebInfo} \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  ${HS_CMAKE_ARGS:-} > "$configure_log" 2>&1; then
  cat "$configure_log" >&2
  echo "Configuring the build in $build failed (output above, kept in $configure_log)." >&2
  exit 1
fi

targets=()
if [ $# -gt 0 ]; then targets=(--target "$@"); fi
if [ "${HS_PROGRESS:-0}" != 1 ]; then
  exec cmake --build "$build" --parallel "$jobs" "${targets[@]}"
fi

# The number of steps still to run, from ninja's dry run ("[12/345] ...").
steps=$(ninja -C "$build" -n "$@" 2>/dev/null | sed -n 's/^\[[0-9]*\/\([0-9]*\)\].*/\1/p' | tail -n1)
if [ -z "$steps" ]; then
  exit 0
fi
if [ "$first_run" = 1 ]; then
  echo "First run: building $steps steps, a few minutes on $jobs cores (later runs build only what changed)."
else
  echo "Building $steps steps on $jobs cores."
fi
# Ninja's status lines carry a marker; they are drawn over each other, every
# other line (a compiler message) is printed in full.
if ! NINJA_STATUS='@@%p (%f/%t)@@ ' cmake --build "$build" --parallel "$jobs" "${targets[@]}" 2>&1 |
  awk '/^@@/ { sub(/^@@/, ""); sub(/@@.*/, ""); printf "\r\033[K  building: %s", $0; fflush(); next }
       { printf "\r\033[K%s\n", $0; fflush() }'; then
  printf '\nThe build failed (messages above).\n' >&2
  exit 1
fi
printf '\r\033[K  building: done\n'
