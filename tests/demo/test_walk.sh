#!/usr/bin/env bash
# The scripted walk's exit status: 0 only when every step did its work. Against no module
# it fails at the connect; against a simulator stopped mid-walk it fails at a step after the
# stop, whose status line shows the failure and the library's code.
#   test_walk.sh LUMORA KESTRUM_SIM DATA_DIR      (DATA_DIR holds config.ini and voice/)
set -euo pipefail
lumora=$1 sim=$2 data=$3
tmp=$(mktemp -d)
sim_pid="" walk_pid=""
cleanup() {
  for p in $walk_pid $sim_pid; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; for f in "$tmp"/*.out "$tmp"/*.err; do [ -f "$f" ] && { echo "== $f" >&2; cat "$f" >&2; }; done; exit 1; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cp "$data/config.ini" "$tmp/config.ini"
ln -s "$data/voice" "$tmp/voice"
cd "$tmp"

# The walk in the background: walk NAME PORT; its status in $tmp/NAME.rc.
walk() {
  ( set +e; LUMORA_PORT=$2 "$lumora" --walk "$tmp/$1.png" >"$tmp/$1.out" 2>"$tmp/$1.err"; echo $? >"$tmp/$1.rc" ) &
  walk_pid=$!
}
await_walk() {
  wait "$walk_pid" || true
  walk_pid=""
  rc=$(cat "$tmp/$1.rc")
}

# 1. No module: a port of 127.0.0.1 nobody listens on.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
walk nomodule "$port"
await_walk nomodule
[ "$rc" = 1 ] || fail "no module: exit status $rc, not 1"
grep -qF "step 1 (connect) was the first that failed" "$tmp/nomodule.err" || fail "no module: the connect is not named"
[ "$(grep -c 'box: 请先打开设备!' "$tmp/nomodule.out")" = 6 ] || fail "no module: six steps that ask for the device"
[ "$(grep -c '^  FAILED$' "$tmp/nomodule.out")" = 7 ] || fail "no module: not every step failed"

# 2. A simulator that stops once the enrolment has started.
"$sim" --tcp 0 --port-file "$tmp/port" >/dev/null 2>&1 &
sim_pid=$!
for _ in $(seq 200); do [ -s "$tmp/port" ] && break; sleep 0.05; done
[ -s "$tmp/port" ] || fail "kestrum-sim did not start"
walk stopped "$(cat "$tmp/port")"
for _ in $(seq 600); do grep -q '^step 4:' "$tmp/stopped.out" 2>/dev/null && break; sleep 0.05; done
grep -q '^step 4:' "$tmp/stopped.out" || fail "the walk did not reach the enrolment"
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=""
await_walk stopped
[ "$rc" = 1 ] || fail "simulator stopped: exit status $rc, not 1"
[ "$(grep -c '^  done$' "$tmp/stopped.out")" -ge 3 ] || fail "the steps before the stop did not all succeed"
grep -qE '^walk failed: step [4-7] \(' "$tmp/stopped.err" || fail "simulator stopped: no step after the stop named"
grep -qE '^  status: 操作失败! \([0-9]+\)$' "$tmp/stopped.out" || fail "simulator stopped: no failure with its code on the status line"
if grep -A1 '^step 7:' "$tmp/stopped.out" | grep -q '打开设备成功'; then fail "the status line still shows the connect"; fi
echo "walk exit status ok"
