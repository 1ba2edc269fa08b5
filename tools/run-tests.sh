#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: once in a normal build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer; then the search tests, whose
# 1:N search runs on threads, once more under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
werror=OFF; [ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc)
# Each stage's time, so that a slow one shows.
start=$SECONDS
stage() { echo "== $1 done after $((SECONDS - start)) s"; }
bash "$root/tools/setup.sh"
stage "setup"
bash "$root/tools/build.sh" "$root/build" -DKESTRUM_WERROR=$werror
stage "plain build"
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 300)
stage "plain tests"
bash "$root/tools/build.sh" "$root/build-asan" -DKESTRUM_WERROR=$werror -DKESTRUM_SANITIZE=ON -DKESTRUM_BENCH=OFF
stage "sanitizer build"
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j"$jobs" --timeout 600)
stage "sanitizer tests"
cmake -S "$root" -B "$root/build-tsan" $(bash "$root/tools/generator.sh" "$root/build-tsan") -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUM_WERROR=$werror -DKESTRUM_TSAN=ON \
  -DKESTRUM_BENCH=OFF >/dev/null
cmake --build "$root/build-tsan" -j"$jobs" --target core_test_search core_test_search_equivalence \
  library_net_test_close_while_receiving library_net_test_answer_close_race
(cd "$root/build-tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
   ctest --output-on-failure -j"$jobs" --timeout 600 \
     -R '^(core_test_search|library_net_test_close_while_receiving|library_net_test_answer_close_race)')
stage "thread sanitizer"
# The libFuzzer targets, 10 seconds each on their seeds (skipped when clang is absent).
KESTRUM_FUZZ_SECONDS=${KESTRUM_FUZZ_SECONDS:-10} bash "$root/tools/run-fuzz.sh"
stage "fuzzing"
