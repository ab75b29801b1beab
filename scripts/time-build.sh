#!/usr/bin/env bash
# Times what CI does on a small machine: a clean build of everything and the
# whole test run, both with 2 jobs, and prints both figures.
#
# Usage: time-build.sh [BUILD_DIR]   (default: build-timing/ in the checkout;
# the folder is emptied first). HS_TIMING_JOBS changes the number of jobs.
# The compiler cache is off (CCACHE_DISABLE=1), so the build is a cold one;
# set HS_TIMING_CCACHE=1 to keep it, as a CI run with a warm cache would.
# The machine's load is printed before and after: figures taken while other
# work runs are slower than on an idle machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-timing}
jobs=${HS_TIMING_JOBS:-2}
if [ "${HS_TIMING_CCACHE:-0}" != 1 ]; then
  export CCACHE_DISABLE=1
fi
rm -rf "$build"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
start=$(date +%s)
HS_BUILD_DIR=$build HS_JOBS=$jobs HS_CMAKE_ARGS="-DHS_WERROR=ON ${HS_CMAKE_ARGS:-}" "$top/scripts/build.sh"
built=$(date +%s)
cd "$build"
rm -rf "$build/testskips"
status=0
dbus-run-session -- ctest --parallel "$jobs" --timeout 900 > "$build/ctest.log" 2>&1 || status=$?
tested=$(date +%s)
tail -n 4 "$build/ctest.log"
"$top/scripts/list-skips.sh" "$build"
fmt() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "clean build ($jobs jobs): $(fmt $((built - start)))"
echo "test run ($jobs jobs):    $(fmt $((tested - built)))"
echo "together:               $(fmt $((tested - start)))"
exit $status
