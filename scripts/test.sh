#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
# The build stays free of warnings: the test run treats them as errors.
HS_CMAKE_ARGS="-DHS_WERROR=ON ${HS_CMAKE_ARGS:-}" "$top/scripts/build.sh"
build=${HS_BUILD_DIR:-$top/build}
cd "$build"
# Tests that talk over D-Bus get a private session bus of their own.
dbus-run-session -- ctest --output-on-failure --parallel "$(nproc)" --timeout 900
