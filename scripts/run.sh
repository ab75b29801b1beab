#!/usr/bin/env bash
# Installs what is missing, builds the administration program with what it
# loads at run time, prepares the local demo (archive server, vault database,
# registry entries; see demo-setup.sh) and starts the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${HS_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
export CCACHE_BASEDIR=$top
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${HS_BUILD_TYPE:-RelWithDebInfo}
fi
# The program, the archive server, the tools of the demo, the libraries the
# program loads (login dialog, icons) and every module of its module list.
targets=(Helmstead vaultkeeperd querion-seed regtool Gatepane Glyphery)
while read -r module; do
  module=${module%%#*}
  module=$(echo "$module" | tr -d '[:space:]')
  [ -n "$module" ] && targets+=("${module%.so}")
done < "$top/admin/Helmstead.Modules"
cmake --build "$build" --parallel "${HS_JOBS:-$(nproc)}" --target "${targets[@]}"
"$top/scripts/demo-setup.sh" "$build"
exec "$build/bin/Helmstead" "$@"
