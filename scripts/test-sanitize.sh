#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (or $HS_BUILD_DIR) and runs every test under them. A leak, an
# invalid access or undefined behaviour fails the test that caused it.
# HS_JOBS sets the build and test jobs (default: the number of processors).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export HS_BUILD_DIR=${HS_BUILD_DIR:-$top/build-asan}
jobs=${HS_JOBS:-$(nproc)}
"$top/scripts/install-deps.sh"
HS_JOBS=$jobs HS_CMAKE_ARGS="-DHS_SANITIZE=ON -DHS_BUILD_BENCH=OFF ${HS_CMAKE_ARGS:-}" "$top/scripts/build.sh"
# Allocation stacks are taken by the frame-pointer walk: a full unwind at every
# allocation is far slower (PBKDF2 in OpenSSL allocates at every round; the
# vault-creation tests took 657 s so and 37 s with the walk). Outside libraries
# are built without frame pointers, so a stack may stop inside one, or show
# made-up frames past it; HS_SANITIZE_FULL_STACKS=1 records full stacks
# instead, for tracing a leak through one test, e.g.
#   HS_SANITIZE_FULL_STACKS=1 scripts/test-sanitize.sh -R hs_vaultcreation_tests
# Extra arguments go to ctest.
unwind=1
if [ "${HS_SANITIZE_FULL_STACKS:-0}" = 1 ]; then unwind=0; fi
# The runtime's own record of dynamic thread-local blocks (intercept_tls_get_addr)
# is left off: the compiler's runtime misreads the blocks this C library hands
# out for modules loaded at run time, records a range such as 0x905-0x2c00001a07,
# and its leak tracer then dies reading it ("Tracer caught signal 11") after a
# test has passed. The blocks stay visible to the leak check without that
# record: they are heap blocks the thread's own block of static storage points
# to through its vector of dynamic blocks.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=$unwind:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$top/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$HS_BUILD_DIR"
# Tests that talk over D-Bus get a private session bus of their own.
dbus-run-session -- ctest --output-on-failure --parallel "$jobs" --timeout 1800 "$@"
