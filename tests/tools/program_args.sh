#!/usr/bin/env bash
# Every program we ship against its command line: --help lists each option on a line of its
# own and ends 0 without a display, --version names the library's version, an unknown option
# or a value out of range is refused in one line with status 2 (and nothing starts), and a
# file that cannot be written or read is named with the reason.
#   program_args.sh SIM NETSERVER VEINGEN SESSION EXAMPLE_DIR LUMORA|- JAVA_COMMAND...|-
set -uo pipefail
sim=$1 net=$2 veingen=$3 session=$4 ex=$5 lumora=$6
shift 6
java=("$@")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0 passed=0

# check STATUS PATTERN PROGRAM ARGS...: runs the program without a display for at most 10 s;
# its status must be STATUS, and PATTERN (an extended regex) must match its standard output
# for 0 and its standard error otherwise. A refusal (2) is one line on standard error and
# nothing on standard output.
check() {
  local want=$1 pattern=$2; shift 2
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
  local got=$? why=""
  local text="$tmp/err"; [ "$want" = 0 ] && text="$tmp/out"
  if [ "$got" != "$want" ]; then why="status $got, not $want"
  elif [ -n "$pattern" ] && ! grep -qE -- "$pattern" "$text"; then why="no line matching '$pattern'"
  elif [ "$want" = 2 ] && { [ "$(wc -l <"$tmp/err")" != 1 ] || [ -s "$tmp/out" ]; }; then
    why="a refusal of more than one line"
  elif [ "$want" = 0 ] && grep -qE '^  --' "$tmp/out" && grep -E '^  --' "$tmp/out" | grep -qvE '^  [^ ]+( [^ ]+)? +[^ ]'; then
    why="an option line without its description"
  fi
  if [ -n "$why" ]; then
    echo "FAILED: $* -> $why" >&2
    sed 's/^/  out: /' "$tmp/out" >&2; sed 's/^/  err: /' "$tmp/err" >&2
    failures=$((failures + 1))
  else
    passed=$((passed + 1))
  fi
}

version='\(libkestrum [0-9]+\.[0-9]+\)'
#     status pattern                                  program and arguments
check 0 '^  --tcp PORT +.*0 to 65535'                  "$sim" --help
check 0 '^  --finger-state N +'                        "$sim" --help
check 0 "^kestrum-sim $version"                         "$sim" --version
check 2 "unknown option '--bogus'"                      "$sim" --bogus
check 2 "--tcp '99999'.* 0 to 65535"                    "$sim" --tcp 99999
check 2 "--tcp .5005x."                                 "$sim" --tcp 5005x
check 2 "--tcp . 5005."                                 "$sim" --tcp " 5005"
check 2 "--address '300'.* 0 to 255"                    "$sim" --address 300
check 2 "--finger-state '-1'"                           "$sim" --finger-state -1
check 2 "--password 'short'"                            "$sim" --password short
check 2 "--tcp needs a value"                           "$sim" --tcp
check 1 "cannot write $tmp/missing/port: No such file"  "$sim" --tcp 0 --port-file "$tmp/missing/port"

check 0 '^  PORT +.*0 to 65535'                        "$net" --help
check 0 "^kestrum-netserver $version"                   "$net" --version
check 2 "unknown option '--bogus'"                      "$net" --bogus
check 2 "PORT '70000'.* 0 to 65535"                     "$net" 70000
check 2 "unexpected argument '2'"                       "$net" 0 2

check 0 '^  --out DIR +.*created'                      "$veingen" --help
check 0 "^kestrum-veingen $version"                     "$veingen" --version
check 2 "unknown option '--bogus'"                      "$veingen" --bogus
check 2 "--fingers '-1'.* 1 to 10000"                   "$veingen" --fingers -1 --out "$tmp/none"
check 2 "--width '20'.* 32 to 4096"                     "$veingen" --width 20 --out "$tmp/none"
check 0 ''                                              "$veingen" --fingers 1 --captures 1 --out "$tmp/new/deeper"
[ -s "$tmp/new/deeper/finger1_0.bmp" ] || { echo "FAILED: the generator did not create its folder" >&2; failures=$((failures + 1)); }
[ ! -e "$tmp/none" ] || { echo "FAILED: a refused generator wrote files" >&2; failures=$((failures + 1)); }
: >"$tmp/file"
check 1 "cannot create $tmp/file/sub"                   "$veingen" --out "$tmp/file/sub"

check 0 '^  --simulate +'                              "$session" --help
check 0 "^kestrum-session $version"                     "$session" --version
check 2 "unknown option '--bogus'"                      "$session" --bogus
check 2 "unknown link 'ftp'"                            "$session" ftp
check 2 "PORT '99999'.* 1 to 65535"                     "$session" tcp 127.0.0.1 99999
check 2 "BAUD-INDEX '9'.* 0 to 7"                       "$session" serial 1 9
check 2 "ADDRESS '300'.* 0 to 255"                      "$session" usb 300 --simulate

check 0 '^  PORT +.*1 to 65535'                        "$ex/finger_state" --help
check 0 "^finger_state $version"                        "$ex/finger_state" --version
check 2 "unknown option '--bogus'"                      "$ex/finger_state" --bogus
check 2 "PORT '70000'.* 1 to 65535"                     "$ex/finger_state" 127.0.0.1 70000
check 2 "unexpected argument 'x'"                       "$ex/finger_state" 127.0.0.1 5005 x

check 0 '^  PROBE.bmp... +'                            "$ex/vein_enroll_verify" --help
check 0 "^vein_enroll_verify $version"                  "$ex/vein_enroll_verify" --version
check 2 "unknown option '--bogus'"                      "$ex/vein_enroll_verify" --bogus a b c d
check 2 "needs three images"                            "$ex/vein_enroll_verify" a b c
check 1 "cannot open $tmp/gone.bmp: No such file"       "$ex/vein_enroll_verify" "$tmp/gone.bmp" b c d
printf 'BMnot' >"$tmp/bad.bmp"
check 1 "$tmp/bad.bmp: not an 8-bit grey BMP file"      "$ex/vein_enroll_verify" "$tmp/bad.bmp" b c d

if [ "$lumora" != - ]; then
  check 0 '^  --walk FILE.png +'                       "$lumora" --help
  check 0 "^lumora $version"                            "$lumora" --version
  check 2 "unknown option '--bogus'"                    "$lumora" --bogus
  check 2 "--walk needs a value"                        "$lumora" --walk
  # Qt's standard options go to Qt, as in every Qt program; others are still refused.
  check 0 "^Qt's standard options .*-platform NAME"     "$lumora" --help
  check 2 "unknown option '-bogus'"                     "$lumora" -bogus
  check 2 "-platform needs a value"                     "$lumora" -platform
  check 2 "--reverse takes no value"                    "$lumora" --reverse=1
  # Without a display only the platform named reaches one: the walk runs and fails at the
  # connect, as against no module (nobody listens on port 1).
  check 1 "step 1 \(connect\) was the first that failed" \
    env -C "$tmp" LUMORA_PORT=1 "$lumora" -platform offscreen --walk "$tmp/walk1.png"
  check 1 "step 1 \(connect\) was the first that failed" \
    env -C "$tmp" LUMORA_PORT=1 "$lumora" --platform=offscreen -style=fusion -reverse -geometry 640x480+0+0 \
    --walk "$tmp/walk2.png"
fi

if [ "${java[0]}" != - ]; then
  check 0 '^  DIR +'                                   "${java[@]}" --help
  check 2 "unknown option '--bogus'"                    "${java[@]}" --bogus
  check 2 "unexpected argument 'b'"                     "${java[@]}" a b
  check 1 "cannot open $tmp/nothing/finger1_0.bmp"      "${java[@]}" "$tmp/nothing"
fi

echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
