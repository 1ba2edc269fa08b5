#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configure the tree into DIR and build it.
#   KESTRUM_TARGETS="a b": build only those targets (and what they need).
# When no file of the tree changed since DIR's last build of the same targets with the same
# options, nothing is configured or built. Otherwise DIR is configured again only when the
# options differ from the last ones (the build itself configures again when a CMakeLists.txt
# changed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
args="-DCMAKE_BUILD_TYPE=RelWithDebInfo $*"
stamp="$dir/.build-stamp"
done_as="$args | ${KESTRUM_TARGETS:-all}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$done_as" ]; then
  absdir=$(cd "$dir" && pwd)
  changed=$(find "$root" \( -path "$root/.git" -o -path "$absdir" -o -path "$root/build*" \) -prune -o \
                 -newer "$stamp" -print -quit)
  [ -z "$changed" ] && exit 0
fi
mkdir -p "$dir"
rm -f "$stamp"
# Taken before the build, so that a file changed while it runs counts as changed next time.
printf '%s' "$done_as" >"$stamp.new"
if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$dir/.build-options" 2>/dev/null)" != "$args" ]; then
  rm -f "$dir/.build-options"
  cmake -S "$root" -B "$dir" $(bash "$root/tools/generator.sh" "$dir") -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  printf '%s' "$args" >"$dir/.build-options"
fi
targets=()
for t in ${KESTRUM_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
mv "$stamp.new" "$stamp"
