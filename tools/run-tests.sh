#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: once in a normal build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
werror=OFF; [ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc)
bash "$root/tools/build.sh" "$root/build" -DKESTRUM_WERROR=$werror
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 300)
bash "$root/tools/build.sh" "$root/build-asan" -DKESTRUM_WERROR=$werror -DKESTRUM_SANITIZE=ON -DKESTRUM_BENCH=OFF
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j"$jobs" --timeout 600)
# The libFuzzer targets, 20 seconds each on their seeds (skipped when clang is absent).
bash "$root/tools/run-fuzz.sh"
