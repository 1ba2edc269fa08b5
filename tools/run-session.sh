#!/usr/bin/env bash
# A scripted session through the library against a module (bash tools/run-main.sh session
# runs it after the set-up and the build).
#   KESTRUM_LINK=tcp (default), serial, usb or hid chooses the link.
#   With no module named the session talks to the module simulator: on TCP and serial a
#   kestrum-sim process (serial over a pseudo-terminal), on USB and HID in-process.
#   A module of your own: KESTRUM_HOST (and KESTRUM_PORT, default 5005) for TCP,
#   KESTRUM_SERIAL_PORT=N (and KESTRUM_BAUD, default 4) for serial, KESTRUM_DEVICE=1 for USB/HID.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/tools"
session="$bin/session/kestrum-session"
link=${KESTRUM_LINK:-tcp}

case "$link" in
  tcp)
    if [ -n "${KESTRUM_HOST:-}" ]; then exec "$session" tcp "$KESTRUM_HOST" "${KESTRUM_PORT:-5005}"; fi ;;
  serial)
    if [ -n "${KESTRUM_SERIAL_PORT:-}" ]; then exec "$session" serial "$KESTRUM_SERIAL_PORT" "${KESTRUM_BAUD:-4}"; fi ;;
  usb|hid)
    if [ -n "${KESTRUM_DEVICE:-}" ]; then exec "$session" "$link" 0; fi
    exec "$session" "$link" 1 --simulate ;;
  *)
    echo "KESTRUM_LINK must be tcp, serial, usb or hid" >&2; exit 2 ;;
esac

# The simulator in a process of its own, on a free TCP port or a pseudo-terminal.
tmp=$(mktemp -d)
if [ "$link" = tcp ]; then
  "$bin/simulator/kestrum-sim" --tcp 0 --port-file "$tmp/port" &
else
  "$bin/simulator/kestrum-sim" --tcp 0 --pty-file "$tmp/pty" &
fi
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$tmp"' EXIT
want="$tmp/port"; [ "$link" = serial ] && want="$tmp/pty"
for _ in $(seq 100); do [ -s "$want" ] && break; sleep 0.05; done
if [ "$link" = tcp ]; then
  "$session" tcp 127.0.0.1 "$(cat "$tmp/port")"
else
  KESTRUM_COM1=$(cat "$tmp/pty") "$session" serial 1 4
fi
