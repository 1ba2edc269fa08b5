#!/usr/bin/env bash
# tools/build.sh on a small project of its own: a second build with nothing changed runs no
# cmake at all; a changed file builds again without configuring; changed options configure.
#   test_build_script.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; cat "$tmp/calls" >&2 2>/dev/null || true; exit 1; }
mkdir -p "$tmp/root/tools" "$tmp/bin"
cp "$src/tools/build.sh" "$tmp/root/tools/"
cat >"$tmp/root/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(Tiny C)
add_executable(tiny tiny.c)
CM
echo 'int main(void) { return 0; }' >"$tmp/root/tiny.c"
# Every cmake call is written down, then run.
real=$(command -v cmake)
printf '#!/bin/sh\necho "cmake $*" >>"%s/calls"\nexec "%s" "$@"\n' "$tmp" "$real" >"$tmp/bin/cmake"
chmod +x "$tmp/bin/cmake"
build() { : >"$tmp/calls"; PATH="$tmp/bin:$PATH" bash "$tmp/root/tools/build.sh" "$tmp/root/build" "$@" >/dev/null; }
calls() { grep -c "$1" "$tmp/calls" || true; }

build
[ "$(calls ' -S ')" = 1 ] && [ -x "$tmp/root/build/tiny" ] || fail "the first build"
build
[ ! -s "$tmp/calls" ] || fail "a second build with nothing changed ran cmake"
sleep 1.1  # a modification time after the last build's
echo 'int main(void) { return 1; }' >"$tmp/root/tiny.c"
build
[ "$(calls ' -S ')" = 0 ] && [ "$(calls ' --build ')" = 1 ] || fail "a changed file: built without configuring"
build -DSOMETHING=1
[ "$(calls ' -S ')" = 1 ] || fail "changed options configure again"
build -DSOMETHING=1
[ ! -s "$tmp/calls" ] || fail "the same options again ran cmake"
KESTRUM_TARGETS=tiny build -DSOMETHING=1
[ "$(calls '\--target tiny')" = 1 ] || fail "other targets build"
echo "build script ok"
