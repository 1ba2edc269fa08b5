#!/usr/bin/env bash
# Runs the two example programs: finger_state against a kestrum-sim process on a free TCP
# port, vein_enroll_verify on synthetic finger images.
#   run_examples.sh EXAMPLE_DIR KESTRUM_SIM KESTRUM_VEINGEN
set -euo pipefail
ex=$1 sim=$2 veingen=$3
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
expect() {  # expect FILE TEXT
  grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "no line with '$2'"; }
}

# start_sim NAME [simulator options]: a simulator on a free port; its port in $tmp/NAME.
start_sim() {
  local name=$1; shift
  "$sim" --tcp 0 --port-file "$tmp/$name" "$@" >/dev/null &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$tmp/$name" ] && return 0; sleep 0.05; done
  fail "the simulator did not start"
}

# A module that takes the default password: connected, no finger, disconnected.
start_sim plain
"$ex/finger_state" 127.0.0.1 "$(cat "$tmp/plain")" >"$tmp/out1" || { cat "$tmp/out1" >&2; fail "finger_state"; }
expect "$tmp/out1" "NQ_ConnectSocket(127.0.0.1:$(cat "$tmp/plain")): NQ_OK (0)"
expect "$tmp/out1" "NQ_GetFingerStatus: no finger (0)"
expect "$tmp/out1" "NQ_Disconnect: NQ_OK (0)"
expect "$tmp/out1" "NQ_CloseDev: NQ_OK (0)"

# A module with another password refuses the connect, and the code is named.
start_sim locked --password 87654321
if "$ex/finger_state" 127.0.0.1 "$(cat "$tmp/locked")" >"$tmp/out2"; then fail "connect with a wrong password succeeded"; fi
expect "$tmp/out2" "NQ_ERR_PASSWORD (4)"

# Three captures of finger 1 enrol it; its fourth capture matches, finger 2 does not.
"$veingen" --fingers 2 --captures 4 --out "$tmp" >/dev/null
"$ex/vein_enroll_verify" "$tmp/finger1_0.bmp" "$tmp/finger1_1.bmp" "$tmp/finger1_2.bmp" \
  "$tmp/finger1_3.bmp" "$tmp/finger2_0.bmp" >"$tmp/out3" || { cat "$tmp/out3" >&2; fail "vein_enroll_verify"; }
expect "$tmp/out3" "NQ_SaveEnrollData(user 1): NQ_OK (0)"
expect "$tmp/out3" "NQ_Verify($tmp/finger1_3.bmp): NQ_OK (0), matched user 1"
expect "$tmp/out3" "NQ_Verify($tmp/finger2_0.bmp): NQ_ERR_FAIL (1), no match"

# A file that is no image stops the program with an error.
echo "not an image" >"$tmp/bad.bmp"
if "$ex/vein_enroll_verify" "$tmp/bad.bmp" "$tmp/finger1_1.bmp" "$tmp/finger1_2.bmp" "$tmp/finger1_3.bmp" \
  >"$tmp/out4" 2>&1; then fail "a bad image was enrolled"; fi
expect "$tmp/out4" "not an 8-bit grey BMP file"
echo "examples ok"
