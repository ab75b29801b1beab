#!/usr/bin/env bash
# Prints the tests skipped by the last test run of a build folder (each test
# binary lists its skips in <build>/testskips/<binary>.skips).
# Usage: list-skips.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${HS_BUILD_DIR:-$top/build}}
shopt -s nullglob
files=("$build"/testskips/*.skips)
count=0
for f in "${files[@]}"; do
  count=$((count + $(grep -c . "$f")))
done
echo
if [ "$count" -eq 0 ]; then
  echo "Skipped tests: none"
  exit 0
fi
echo "Skipped tests: $count"
for f in "${files[@]}"; do
  binary=$(basename "$f" .skips)
  while IFS= read -r line; do
    [ -n "$line" ] && echo "  $binary: $line"
  done < "$f"
done
