#!/usr/bin/env bash
# Runs the command blocks of README.md as they are printed there, so that the README and the
# programs cannot drift apart. A block is the indented lines after a "<!-- commands: NAME -->"
# line; each runs in a fresh folder that holds the build as build/, in one shell of its own,
# and every command in it must succeed. After a command sent to the background the next one
# waits, as a person would, until the server has printed that it listens.
#   readme_commands.sh README BUILD_DIR NAME...
set -uo pipefail
readme=$1 build=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0 passed=0

# The lines of block NAME, continuation lines joined.
block() {
  awk -v name="$1" '
    $0 == "<!-- commands: " name " -->" { inside = 1; started = 0; next }
    inside && /^    / { started = 1; line = substr($0, 5)
                        if (held != "") { sub(/^ +/, "", line); line = held " " line }
                        if (line ~ /\\$/) { sub(/\\$/, "", line); held = line } else { held = ""; print line }
                        next }
    inside && started && !/^$/ { inside = 0 }
  ' "$readme"
}

for name in "$@"; do
  dir="$tmp/$name"
  mkdir -p "$dir"
  ln -s "$build" "$dir/build"
  lines=$(block "$name")
  if [ -z "$lines" ]; then
    echo "FAILED: README.md has no command block '$name'" >&2
    failures=$((failures + 1))
    continue
  fi
  {
    echo 'set -e'
    echo 'trap '\''echo "FAILED: $BASH_COMMAND (status $?)" >&2'\'' ERR'
    echo 'trap '\''kill $(jobs -p) 2>/dev/null || true; wait'\'' EXIT'
    # A server in the background has started once its output says that it listens.
    echo 'listening() { for _ in $(seq 200); do grep -qi listening "$1" && return 0; sleep 0.05; done; return 1; }'
    # The Java runtime loads the build's library, which under the sanitizers needs its runtime first.
    [ -n "${KESTRUM_JAVA_ENV:-}" ] && echo "java() { env $KESTRUM_JAVA_ENV java \"\$@\"; }"
    while IFS= read -r line; do
      echo "$line"
      if [[ "$line" =~ [^\&]\&[[:space:]]*(#.*)?$ ]]; then echo "listening $dir/output"; fi
    done <<<"$lines"
  } >"$dir/commands.sh"
  if (cd "$dir" && PATH="$build/tools/simulator:$build/tools/netserver:$build/tools/veingen:$build/examples:$PATH" \
        timeout 60 bash commands.sh >"$dir/output" 2>&1 </dev/null); then
    passed=$((passed + 1))
  else
    echo "FAILED: the README's '$name' commands:" >&2
    sed 's/^/  | /' "$dir/commands.sh" >&2
    sed 's/^/  > /' "$dir/output" >&2
    failures=$((failures + 1))
  fi
done

echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
