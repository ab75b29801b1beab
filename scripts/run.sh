#!/usr/bin/env bash
# Installs what is missing, builds, and starts the administration program on
# the embedded defaults.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
HS_BUILD_TESTS=OFF "$top/scripts/build.sh"
build=${HS_BUILD_DIR:-$top/build}
exec "$build/bin/Helmstead" "$@"
