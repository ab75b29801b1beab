#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then lists
# every skipped test. With CI set, a test that skips for a missing service or
# tool fails instead (testsupport/skips.h).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
# Every outside program the tree starts comes with those packages.
python3 "$top/scripts/check-deps.py"
# The build stays free of warnings: the test run treats them as errors.
HS_CMAKE_ARGS="-DHS_WERROR=ON ${HS_CMAKE_ARGS:-}" "$top/scripts/build.sh"
build=${HS_BUILD_DIR:-$top/build}
cd "$build"
# Each test binary writes the list of its skips here during the run.
rm -rf "$build/testskips"
# Tests that talk over D-Bus get a private session bus of their own.
status=0
dbus-run-session -- ctest --output-on-failure --parallel "${HS_TEST_JOBS:-$(nproc)}" --timeout 900 || status=$?
"$top/scripts/list-skips.sh" "$build"
exit $status
