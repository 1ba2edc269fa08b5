#!/usr/bin/env bash
# Sets up the machine, builds, and runs the main job: a scripted session through
# libkestrum.so against a module. With KESTRUM_HOST/KESTRUM_PORT set it talks to that
# module; otherwise it starts the module simulator on a free port of 127.0.0.1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" "$root/build"
bin="$root/build/tools"
if [ -n "${KESTRUM_HOST:-}" ]; then
  exec "$bin/session/kestrum-session" "$KESTRUM_HOST" "${KESTRUM_PORT:-5005}"
fi
tmp=$(mktemp -d)
"$bin/simulator/kestrum-sim" --tcp 0 --port-file "$tmp/port" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.05; done
"$bin/session/kestrum-session" 127.0.0.1 "$(cat "$tmp/port")"
