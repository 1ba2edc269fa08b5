#!/usr/bin/env bash
# Sets up the machine, builds, and runs the main job: the module simulator and Lumora
# connected to it over TCP/IP.
#   With a display (DISPLAY set) the window opens for a person to use.
#   Without one the real window runs under Xvfb through a short scripted walk (connect,
#   read the settings, enrol a user, verify 1:1, identify 1:N, read the user list), prints
#   each step with its result and saves a screenshot of the dialog to build/lumora.png; the
#   job ends non-zero, naming the first step that failed, when a step did not do its work.
#   A module of your own instead of the simulator: KESTRUM_HOST (and KESTRUM_PORT, default
#   8080) become Lumora's "IP_ADDRESS" and port.
#   bash tools/run-main.sh session: the library's scripted session instead (tools/run-session.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
# The programs of the main job only; on a built tree nothing is configured or built again.
KESTRUM_TARGETS="lumora lumora_voices kestrum-sim kestrum-session" bash "$root/tools/build.sh" "$root/build"
if [ "${1:-}" = session ]; then exec bash "$root/tools/run-session.sh"; fi

work="$root/build/demo"  # config.ini and the voice prompts; Lumora.txt and nqd/ go here
tmp=$(mktemp -d)
sim=""
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
if [ -n "${KESTRUM_HOST:-}" ]; then
  port=${KESTRUM_PORT:-8080}
  # A working directory of its own whose language table names that host.
  mkdir -p "$root/build/demo-module"
  sed "s/^IP_ADDRESS=.*/IP_ADDRESS=$KESTRUM_HOST\r/" "$root/demo/config.ini" > "$root/build/demo-module/config.ini"
  ln -sfn "$work/voice" "$root/build/demo-module/voice"
  work="$root/build/demo-module"
else
  "$root/build/tools/simulator/kestrum-sim" --tcp 0 --port-file "$tmp/port" &
  sim=$!
  for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.05; done
  port=$(cat "$tmp/port")
fi
cd "$work"
# The job ends with Lumora's status: with --walk, 1 when a step failed.
status=0
if [ -n "${DISPLAY:-}" ]; then
  LUMORA_PORT=$port "$root/build/demo/lumora" --connect || status=$?
else
  LUMORA_PORT=$port xvfb-run -a -s "-screen 0 1280x800x24" "$root/build/demo/lumora" --walk "$root/build/lumora.png" \
    || status=$?
fi
exit "$status"
