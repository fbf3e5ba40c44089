#!/bin/sh
# The console's live view of telvanor.exe under Wine on a real terminal: tmux
# gives Wine a pseudo-terminal (Wine's console draws on it), shows what is on
# it and whether the cursor is back after Ctrl+C; stty shows the terminal's
# modes before and after. With standard output piped, the same run prints
# the tab-separated lines instead.
# Usage: console-view.sh BUILD_DIR TELVANOR_EXE
set -eu
build=$(cd "$1" && pwd)
exe=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
. "$here/../../cmake/wine-env.sh"
wine_env "$build"

work=$(mktemp -d)
socket=telvanor-wine-view-$$
servers=0
tmx() { tmux -L "$socket-$servers" "$@"; }
cleanup() {
  tmx kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

failures=0
fail() {
  echo "FAILED: $1" >&2
  failures=$((failures + 1))
}
screen() { tmx capture-pane -p -t view; }
# "alternate-screen cursor-visible", as tmux sees the pane.
modes() { tmx display-message -p -t view '#{alternate_on} #{cursor_flag}'; }
# Waits up to $2 seconds for the shell command $1 to hold.
wait_for() {
  tenths=0
  until eval "$1"; do
    [ "$tenths" -lt $(($2 * 10)) ] || return 1
    sleep 0.1
    tenths=$((tenths + 1))
  done
}
line() { screen | sed -n "$(($1 + 1))p"; }
expect_line() {
  got=$(line "$1")
  [ "$got" = "$2" ] || fail "line $1 is '$got', not '$2'"
}
# A line's first 13 and last characters, around the bar (77 columns at 100).
ends_of_line() { line "$1" | cut -c1-13,78-; }

# Channel 2 holds Shift, 4 and 5 are above 3 V, 6 fires below it, 3's threshold is 1.5 V.
echo "100 700 200 614 1023 0 0 400" >"$work/raw.txt"
printf '[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuMode2=2\nQYRZTKEmuScript2=<SHIFT>\nQYRZTKEmuHiLo6=1\nQYRZTKEmuMilliVolts3=1500\n' \
  >"$work/settings.ini"

# Runs the program in a new pane, its standard output on the terminal or,
# with "piped", into piped.txt through a pipe; true once it wrote anything.
# A Wine that never got the program going is restarted and tried once more.
start() {
  run="'$here/../../cmake/wine-run.sh' '$exe' --ui=console --device=sim:raw.txt --keys=print --settings=settings.ini --run"
  run="$run; echo \$? > rc.txt"
  [ "$1" != piped ] || run="{ trap : INT; $run; } | (trap '' INT; exec cat > piped.txt)"
  cat >"$work/run.sh" <<EOF
cd '$work'
trap : INT
stty -a > before.txt
$run
stty -a > after.txt
exec sleep 600
EOF
  for try in 1 2; do
    rm -f "$work/rc.txt" "$work/before.txt" "$work/after.txt" "$work/piped.txt"
    tmx kill-server 2>/dev/null || true
    servers=$((servers + 1))  # a server of its own: the last one may still be going away
    tmx new-session -d -s view -x 100 -y 30 "sh '$work/run.sh'"
    wait_for '[ -n "$(screen | tr -d " \n")" ] || [ -s "$work/piped.txt" ]' 60 && return 0
    [ "$try" = 2 ] || {
      tmx kill-server 2>/dev/null || true
      wine_retry_note "console-view.sh: telvanor.exe did not get going under Wine within 60 s; restarting Wine and running it once more" "$build"
      wine_restart 90 || true
    }
  done
  return 1
}
ctrl_c_ends_it() {
  tmx send-keys -t view C-c
  wait_for '[ -s "$work/after.txt" ]' 30 || { fail "Ctrl+C did not end the program"; return; }
  [ "$(cat "$work/rc.txt")" = 0 ] || fail "exit status $(cat "$work/rc.txt") after Ctrl+C"
  cmp -s "$work/before.txt" "$work/after.txt" || fail "the terminal's modes changed: $(diff "$work/before.txt" "$work/after.txt")"
}

# On the terminal: the bars, in place.
start "" || { echo "telvanor.exe never got going under Wine" >&2; exit 1; }
wait_for 'screen | grep -q " 5  5.000 V"' 30 || fail "no reading shown"
expect_line 0 "Telvanor  channel, volts, 0..5 V with | at the threshold, state  (Ctrl+C ends)"
expect_line 2 " 1  0.489 V [######$(printf '%32s' '')|$(printf '%25s' '')] > 3.000 V  idle"
[ "$(ends_of_line 3)" = " 2  3.421 V [] > 3.000 V  held" ] || fail "channel 2: $(line 3)"
[ "$(ends_of_line 4)" = " 3  0.978 V [] > 1.500 V  idle" ] || fail "channel 3: $(line 4)"
[ "$(line 4 | cut -c14-77 | tr -c '|\n' ' ')" = "$(printf '%19s|%44s' '' '')" ] || fail "channel 3's mark: $(line 4)"
[ "$(ends_of_line 5)" = " 4  3.001 V [] > 3.000 V  active" ] || fail "channel 4: $(line 5)"
[ "$(ends_of_line 7)" = " 6  0.000 V [] < 3.000 V  active" ] || fail "channel 6: $(line 7)"
[ "$(line 10)" = "" ] || fail "line 10 is '$(line 10)'"
# The printed keys scroll under the bars: the hold went down.
screen | sed -n '12,$p' | grep -qx "keybd_event 0x10 0x2a 0x1" || fail "no key-down of the hold under the bars"
[ "$(modes)" = "0 0" ] || fail "the view shows a cursor ($(modes))"
first=$(screen)
ctrl_c_ends_it
[ "$(modes)" = "0 1" ] || fail "the cursor is not back after Ctrl+C ($(modes))"
screen | grep -q "Telvanor  channel" && fail "the view is still on the terminal after Ctrl+C"

# Piped: the lines of the console, nothing of the view.
start piped || { echo "telvanor.exe never got going under Wine" >&2; exit 1; }
wait_for '[ "$(grep -c . "$work/piped.txt")" -ge 2 ]' 30 || fail "no lines piped"
ctrl_c_ends_it
tr -d '\r' <"$work/piped.txt" | grep -qx "$(printf '1: 0.5\t2: 3.4\t3: 1.0\t4: 3.0\t5: 5.0\t6: 0.0\t7: 0.0\t8: 2.0')" ||
  fail "no reading among the piped lines: $(head -n 3 "$work/piped.txt")"
grep -q "$(printf '\033')" "$work/piped.txt" && fail "escape sequences in the piped lines"
grep -q "Telvanor  " "$work/piped.txt" && fail "the view in the piped lines"

if [ "$failures" -ne 0 ]; then
  echo "--- the terminal when the view ran:" >&2
  echo "$first" >&2
  exit 1
fi
echo "console view under Wine: OK"
