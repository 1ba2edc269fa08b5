#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what lands there, and builds the
# examples against the installed library twice, as applications do: with pkg-config and
# with CMake's find_package(Kestrum), the latter from the examples' installed copy, which
# finds the prefix by itself. They run against the installed kestrum-sim and on fingers the
# installed kestrum-veingen draws: an access-control back end enrols users, each in a
# process of its own, and identifies them in later ones from the exported templates. The
# installed programs find the installed library by themselves, and the installed Lumora
# works in a folder of the user's own under a temporary HOME.
#   test_install.sh BUILD_DIR SOURCE_DIR C_COMPILER [EXTRA_FLAGS]
set -euo pipefail
build=$1 src=$2 cc=$3 extra=${4:-}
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
         "$prefix/bin/kestrum-sim" "$prefix/lib/udev/rules.d/70-kestrum.rules" \
         "$prefix/share/kestrum/examples/CMakeLists.txt" "$prefix/share/kestrum/examples/vein_store.c"; do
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

# The programs the README has users run, as installed.
for prog in kestrum-sim kestrum-veingen kestrum-session kestrum-netserver; do
  [ -x "$prefix/bin/$prog" ] || fail "not installed: bin/$prog"
  "$prefix/bin/$prog" --help >"$tmp/help.out" 2>&1 || { cat "$tmp/help.out" >&2; fail "$prog --help"; }
  grep -q . "$tmp/help.out" || fail "$prog --help printed nothing"
done

# The simulator as installed.
start_sim() {  # a fresh module: no users enrolled
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -f "$tmp/port"
  "$prefix/bin/kestrum-sim" --tcp 0 --port-file "$tmp/port" >/dev/null &
  sim_pid=$!
  for _ in $(seq 200); do [ -s "$tmp/port" ] && break; sleep 0.05; done
  [ -s "$tmp/port" ] || fail "kestrum-sim did not start"
  port=$(cat "$tmp/port")
}
start_sim

# 1. pkg-config, as the README shows it (with the strict C99 flags on top).
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic $extra "$src/examples/finger_state.c" \
  $(pkg-config --cflags --libs kestrum) -o "$tmp/finger_state" || fail "pkg-config build"
# ldd's whole answer first: grep -q leaving the pipe early would fail ldd (and pipefail the line).
linked=$(LD_LIBRARY_PATH=$libdir ldd "$tmp/finger_state")
grep -qF "$libdir/libkestrum.so.2" <<<"$linked" || fail "not linked to the installed library: $linked"
LD_LIBRARY_PATH=$libdir "$tmp/finger_state" 127.0.0.1 "$port" >"$tmp/out1" || { cat "$tmp/out1" >&2; fail "pkg-config build runs"; }
grep -qF "NQ_GetFingerStatus: no finger (0)" "$tmp/out1" || { cat "$tmp/out1" >&2; fail "finger state"; }

# 2. find_package(Kestrum) in a project of its own: the examples' installed copy, built
#    with nothing but the path to it.
cmake -S "$prefix/share/kestrum/examples" -B "$tmp/examples" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >"$tmp/cmake.log" 2>&1 \
  || { cat "$tmp/cmake.log" >&2; fail "find_package configure"; }
grep -q "Kestrum_DIR:PATH=$libdir/cmake/Kestrum" "$tmp/examples/CMakeCache.txt" || fail "find_package found another Kestrum"
cmake --build "$tmp/examples" >>"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log" >&2; fail "find_package build"; }
"$prefix/bin/kestrum-veingen" --fingers 4 --captures 4 --out "$tmp" >/dev/null || fail "the installed kestrum-veingen"
LD_LIBRARY_PATH=$libdir "$tmp/examples/vein_enroll_verify" "$tmp/finger1_0.bmp" "$tmp/finger1_1.bmp" \
  "$tmp/finger1_2.bmp" "$tmp/finger1_3.bmp" "$tmp/finger2_1.bmp" >"$tmp/out2" || { cat "$tmp/out2" >&2; fail "find_package build runs"; }
grep -qF "matched user 1" "$tmp/out2" && grep -qF "finger2_1.bmp): NQ_ERR_FAIL (1), no match" "$tmp/out2" \
  || { cat "$tmp/out2" >&2; fail "enrol and verify"; }

# 3. The access-control back end, built with pkg-config and with CMake: users 1 to 3
#    enrolled and exported by one build, each in a process of its own, reloaded and
#    identified 1:N by the other in new processes; finger 4 was never enrolled.
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic $extra -I"$prefix/share/kestrum/examples" \
  "$prefix/share/kestrum/examples/vein_store.c" $(pkg-config --cflags --libs kestrum) -o "$tmp/vein_store" \
  || fail "pkg-config build of vein_store"
store_round() {  # store_round ENROLLER IDENTIFIER
  local enrol=$1 ident=$2 u out
  rm -f "$tmp"/user*.tpl
  for u in 1 2 3; do
    LD_LIBRARY_PATH=$libdir "$enrol" enrol "$tmp/user$u.tpl" $u "$tmp/finger${u}_0.bmp" "$tmp/finger${u}_1.bmp" \
      "$tmp/finger${u}_2.bmp" >"$tmp/enrol.out" 2>&1 || { cat "$tmp/enrol.out" >&2; fail "$enrol enrols user $u"; }
  done
  for u in 1 2 3 4; do
    out=$(LD_LIBRARY_PATH=$libdir "$ident" identify "$tmp/finger${u}_3.bmp" "$tmp"/user*.tpl 2>&1) \
      || fail "$ident identify finger $u: $out"
    if [ $u -le 3 ]; then
      [ "$out" = "$tmp/finger${u}_3.bmp: matched user $u" ] || fail "$ident identify finger $u: $out"
    else
      [ "$out" = "$tmp/finger${u}_3.bmp: no match" ] || fail "$ident identify a stranger: $out"
    fi
  done
}
store_round "$tmp/vein_store" "$tmp/examples/vein_store"
store_round "$tmp/examples/vein_store" "$tmp/vein_store"

LD_LIBRARY_PATH=$libdir "$tmp/examples/finger_state" 127.0.0.1 "$port" >"$tmp/out3" || { cat "$tmp/out3" >&2; fail "finger_state"; }
# 4. The installed programs find the installed library beside them, without LD_LIBRARY_PATH.
checked=0
for prog in "$prefix"/bin/*; do
  dynamic=$(readelf -d "$prog")
  grep -q 'NEEDED.*libkestrum' <<<"$dynamic" || continue
  checked=$((checked + 1))
  rpath=$(sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\].*/\2/p' <<<"$dynamic")
  case "$rpath" in '$ORIGIN/'*) ;; *) fail "${prog#$prefix/} has no run path relative to itself: '$rpath'" ;; esac
  linked=$(env -u LD_LIBRARY_PATH ldd "$prog")
  found=$(sed -n 's/.*libkestrum\.so\.2 => \(.*\) (0x.*/\1/p' <<<"$linked")
  [ -n "$found" ] && [ "$(readlink -f "$found")" = "$(readlink -f "$libdir/libkestrum.so.2")" ] \
    || fail "${prog#$prefix/} does not find the installed library: $linked"
done
[ ! -x "$prefix/bin/lumora" ] || [ "$checked" -gt 0 ] || fail "lumora does not link the library"

# 5. Lumora as installed, run by a user from a folder of no importance: it works in the
#    user's own folder, seeded from share/lumora, and leaves the installed one as it was.
if [ -x "$prefix/bin/lumora" ]; then
  data=$prefix/share/lumora
  before=$(cd "$data" && find . | sort)
  mkdir -p "$tmp/home" "$tmp/elsewhere"
  lumora_walk() {  # lumora_walk NAME [VAR=VALUE...]: the scripted walk; its status is the result
    local name=$1; shift
    (cd "$tmp/elsewhere" && env -u LD_LIBRARY_PATH -u XDG_DATA_HOME HOME="$tmp/home" QT_QPA_PLATFORM=offscreen \
       LUMORA_PORT="$port" "$@" "$prefix/bin/lumora" --walk "$tmp/$name.png" >"$tmp/$name.out" 2>&1)
  }
  lumora_walk lumora1 || { cat "$tmp/lumora1.out" >&2; fail "the installed Lumora's walk"; }
  work=$tmp/home/.local/share/lumora
  cmp -s "$data/config.ini" "$work/config.ini" || fail "config.ini not seeded into $work"
  [ "$(find "$work/voice" -name '*.wav' | wc -l)" -eq "$(find "$data/voice" -name '*.wav' | wc -l)" ] \
    || fail "the voices not seeded into $work"
  grep -qF "ComApi Ver:" "$work/Lumora.txt" || fail "no Lumora.txt in $work"
  [ "$(cd "$data" && find . | sort)" = "$before" ] || fail "the installed share/lumora changed"
  [ -z "$(ls -A "$tmp/elsewhere")" ] || fail "Lumora wrote into the folder it was started from: $(ls -A "$tmp/elsewhere")"

  # XDG_DATA_HOME names the folder; a config.ini the user changed is kept, a missing voice
  # comes back, and a log that cannot be written shows on the status line.
  xdg=$tmp/xdg
  mkdir -p "$xdg/lumora/Lumora.txt"  # a folder where the log goes
  { cat "$data/config.ini"; printf '; my own\r\n'; } >"$xdg/lumora/config.ini"
  cp "$xdg/lumora/config.ini" "$tmp/mine.ini"
  start_sim
  lumora_walk lumora2 XDG_DATA_HOME="$xdg" || { cat "$tmp/lumora2.out" >&2; fail "the walk with XDG_DATA_HOME"; }
  cmp -s "$xdg/lumora/config.ini" "$tmp/mine.ini" || fail "the user's config.ini was replaced"
  [ -n "$(find "$xdg/lumora/voice" -name '*.wav')" ] || fail "the voices not seeded into XDG_DATA_HOME"
  # The notice follows the connect's result on the status line, which stays readable.
  grep -F "  status: 打开设备成功：" "$tmp/lumora2.out" | grep -qF "  无法写入文件：$xdg/lumora/Lumora.txt (Is a directory)" \
    || { cat "$tmp/lumora2.out" >&2; fail "an unwritable Lumora.txt is not shown"; }
fi
echo "install ok: $(find "$prefix" -type f -o -type l | wc -l) files under the prefix"
