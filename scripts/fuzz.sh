#!/usr/bin/env bash
# Fuzzes one target with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer (a clang build in build-fuzz/, or $HS_BUILD_DIR).
#
#   scripts/fuzz.sh TARGET [SECONDS]   fuzz TARGET (default 60 seconds)
#   scripts/fuzz.sh --list             name the targets
#
# New inputs that reach new code are kept in build-fuzz/corpus/TARGET (the
# seeds of fuzz/corpus/TARGET are read, not changed); an input that breaks
# the target's property or trips a sanitizer is written to
# build-fuzz/crashes/TARGET/ and the script exits non-zero. Copy a small,
# telling crash input into fuzz/corpus/TARGET once it is mended, so the
# ordinary build replays it. HS_JOBS sets the build jobs; extra libFuzzer
# options may follow SECONDS (for example -max_len=4096).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--list" ]; then
  sed -n 's/^hs_add_fuzz(\([a-z0-9_]*\) .*/\1/p' "$top/fuzz/CMakeLists.txt"
  exit 0
fi
if [ $# -lt 1 ]; then
  echo "usage: $0 TARGET [SECONDS] [libFuzzer options...]   ($0 --list names the targets)" >&2
  exit 2
fi
target=$1
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
if ! grep -q "^hs_add_fuzz($target " "$top/fuzz/CMakeLists.txt"; then
  echo "No fuzz target named $target; $0 --list names them." >&2
  exit 2
fi
if ! command -v clang++ > /dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a > /dev/null 2>&1; then
  echo "Installing clang and its runtime libraries"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-dev
fi
"$top/scripts/install-deps.sh"
build=${HS_BUILD_DIR:-$top/build-fuzz}
CC=clang CXX=clang++ HS_BUILD_DIR=$build HS_JOBS=${HS_JOBS:-2} \
  HS_CMAKE_ARGS="-DHS_FUZZ=ON -DHS_BUILD_BENCH=OFF ${HS_CMAKE_ARGS:-}" "$top/scripts/build.sh" "$target"
work=$build/corpus/$target
crashes=$build/crashes/$target
mkdir -p "$work" "$crashes"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS=suppressions=$top/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
export HS_TEST_TMP=$build/testtmp/$target
mkdir -p "$HS_TEST_TMP"
cd "$build"
exec "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" "$@" "$work" "$top/fuzz/corpus/$target"
