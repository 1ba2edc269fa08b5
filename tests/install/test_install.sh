#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what lands there, and builds the
# examples against the installed library twice, as applications do: with pkg-config and
# with CMake's find_package(Kestrum). Both run against the installed kestrum-sim.
#   test_install.sh BUILD_DIR SOURCE_DIR C_COMPILER KESTRUM_VEINGEN [EXTRA_FLAGS]
set -euo pipefail
build=$1 src=$2 cc=$3 veingen=$4 extra=${5:-}
tmp=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && { kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "cmake --install"; }

pc=$(find "$prefix" -name kestrum.pc -path '*/pkgconfig/*' | head -1)
[ -n "$pc" ] || fail "no kestrum.pc"
libdir=$(dirname "$(dirname "$pc")")
for f in "$libdir/libkestrum.so" "$libdir/libkestrum.so.2" "$prefix/include/kestrum/kestrum.h" \
         "$libdir/cmake/Kestrum/KestrumConfig.cmake" "$libdir/cmake/Kestrum/KestrumConfigVersion.cmake" \
         "$prefix/bin/kestrum-sim" "$prefix/lib/udev/rules.d/70-kestrum.rules"; do
  [ -e "$f" ] || fail "not installed: ${f#$prefix/}"
done
[ -L "$libdir/libkestrum.so" ] || fail "libkestrum.so is not a link"
soname=$(readelf -d "$libdir/libkestrum.so.2" | sed -n 's/.*SONAME.*\[\(.*\)\].*/\1/p')
[ "$soname" = libkestrum.so.2 ] || fail "soname is '$soname'"
# Nothing of the library's own sources is needed: only the public header is installed.
[ "$(find "$prefix/include" -type f | wc -l)" -eq 1 ] || fail "headers besides kestrum.h installed"

export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion kestrum)" = "$(sed -n 's/^Version: //p' "$pc")" ] || fail "pkg-config version"
case "$(pkg-config --cflags kestrum)" in *"$prefix"/include*|*"$libdir"/pkgconfig/../../include*) ;;
  *) fail "pkg-config --cflags does not name the prefix: $(pkg-config --cflags kestrum)" ;; esac

# The simulator as installed.
"$prefix/bin/kestrum-sim" --tcp 0 --port-file "$tmp/port" >/dev/null &
sim_pid=$!
for _ in $(seq 200); do [ -s "$tmp/port" ] && break; sleep 0.05; done
[ -s "$tmp/port" ] || fail "kestrum-sim did not start"
port=$(cat "$tmp/port")

# 1. pkg-config, as the README shows it (with the strict C99 flags on top).
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic $extra "$src/examples/finger_state.c" \
  $(pkg-config --cflags --libs kestrum) -o "$tmp/finger_state" || fail "pkg-config build"
# ldd's whole answer first: grep -q leaving the pipe early would fail ldd (and pipefail the line).
linked=$(LD_LIBRARY_PATH=$libdir ldd "$tmp/finger_state")
grep -qF "$libdir/libkestrum.so.2" <<<"$linked" || fail "not linked to the installed library: $linked"
LD_LIBRARY_PATH=$libdir "$tmp/finger_state" 127.0.0.1 "$port" >"$tmp/out1" || { cat "$tmp/out1" >&2; fail "pkg-config build runs"; }
grep -qF "NQ_GetFingerStatus: no finger (0)" "$tmp/out1" || { cat "$tmp/out1" >&2; fail "finger state"; }

# 2. find_package(Kestrum) in a project of its own.
cmake -S "$src/examples" -B "$tmp/examples" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >"$tmp/cmake.log" 2>&1 \
  || { cat "$tmp/cmake.log" >&2; fail "find_package configure"; }
cmake --build "$tmp/examples" >>"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log" >&2; fail "find_package build"; }
"$veingen" --fingers 2 --captures 4 --out "$tmp" >/dev/null
LD_LIBRARY_PATH=$libdir "$tmp/examples/vein_enroll_verify" "$tmp/finger1_0.bmp" "$tmp/finger1_1.bmp" \
  "$tmp/finger1_2.bmp" "$tmp/finger1_3.bmp" "$tmp/finger2_1.bmp" >"$tmp/out2" || { cat "$tmp/out2" >&2; fail "find_package build runs"; }
grep -qF "matched user 1" "$tmp/out2" && grep -qF "finger2_1.bmp): NQ_ERR_FAIL (1), no match" "$tmp/out2" \
  || { cat "$tmp/out2" >&2; fail "enrol and verify"; }
LD_LIBRARY_PATH=$libdir "$tmp/examples/finger_state" 127.0.0.1 "$port" >"$tmp/out3" || { cat "$tmp/out3" >&2; fail "finger_state"; }
echo "install ok: $(find "$prefix" -type f -o -type l | wc -l) files under the prefix"
