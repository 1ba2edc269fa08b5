#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs each for KESTRUM_FUZZ_SECONDS (20) on its seeds, several at once.
# Any finding fails the run; the input that caused it is kept in build-fuzz/findings/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-fuzz
seconds=${KESTRUM_FUZZ_SECONDS:-20}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: fuzz targets not run"
  exit 0
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" $(bash "$root/tools/generator.sh" "$dir") -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUM_FUZZ=ON \
  -DKESTRUM_TESTS=OFF -DKESTRUM_BENCH=OFF >/dev/null
cmake --build "$dir" -j"${KESTRUM_JOBS:-$(nproc)}" --target kestrum_fuzz_all
fz=$dir/tests/fuzz
rm -rf "$fz/corpus" "$fz/findings" "$fz/logs"
mkdir -p "$fz/corpus" "$fz/findings" "$fz/logs"

run_one() {
  local name=$1
  mkdir -p "$fz/corpus/$name"
  local dirs=("$fz/corpus/$name")
  for d in "$root/tests/fuzz/seeds/$name" "$root/tests/fuzz/regressions/$name" "$fz/seeds/$name"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$fz/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$fz/findings/$name-" "${dirs[@]}" >"$fz/logs/$name.txt" 2>&1; then
    echo "fuzz $name: no finding ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$fz/logs/$name.txt" | grep -o '[0-9]*$' || echo '?') runs)"
  else
    echo "fuzz $name: FINDING (log $fz/logs/$name.txt)"
    tail -n 40 "$fz/logs/$name.txt"
    return 1
  fi
}
export -f run_one
export root fz seconds
if xargs -a "$fz/fuzz_targets.txt" -r -n1 -P"$(nproc)" bash -c 'run_one "$0"'; then
  echo "fuzz: every target ran ${seconds}s without a finding"
else
  echo "fuzz: findings in $fz/findings"
  exit 1
fi
