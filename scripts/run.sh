#!/usr/bin/env bash
# Installs what is missing, builds the administration program with what it
# loads at run time, prepares the local demo (archive server, vault database,
# registry entries; see demo-setup.sh) and starts the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${HS_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
# Everything users run (the program, the archive server, the demo tools, the
# libraries and modules loaded at run time), without the tests. The build
# says how many steps it has and shows its progress on one line.
HS_PROGRESS=1 HS_BUILD_DIR=$build "$top/scripts/build.sh" deliverables
"$top/scripts/demo-setup.sh" "$build"
exec "$build/bin/Helmstead" "$@"
