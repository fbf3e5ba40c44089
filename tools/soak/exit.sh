#!/usr/bin/env bash
# Ends that never come: RUNS times a headless telvanor clicked Run (SIGUSR1)
# and Stop (SIGUSR2) and then sent SIGTERM, at random moments, on the
# simulated module and, when the module emulator is built, on its terminal.
# Figures: runs that had not exited 10 s after SIGTERM (goal 0; where each
# sat is printed) and runs that exited other than 0 (goal 0).
set -uo pipefail
build=${1:-build/release}
runs=${EXIT_SOAK_RUNS:-200}
program=$build/telvanor
[ -x "$program" ] || { echo "exit: $program is not built" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/telvanor-exit-XXXXXX")
emulator=
main=$BASHPID
# With an EXIT trap bash catches SIGUSR1, SIGUSR2 and SIGTERM, and a child it
# has forked but not yet replaced by the program runs the trap when one comes.
trap '[ "$BASHPID" = "$main" ] || exit; [ -n "$emulator" ] && kill "$emulator" 2>/dev/null; rm -rf "$dir"' EXIT
target=$(readlink -f "$program")

catches() {  # pid signal...: the program runs (not the shell that starts it) and its handlers are in place
  local mask sig
  [ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$target" ] || return 1
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] || return 1
  for sig in "${@:2}"; do (((16#$mask >> (sig - 1)) & 1)) || return 1; done
}

running() {  # pid: 1 while it has not exited (a zombie has)
  if [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; then echo 1; else echo 0; fi
}

soak() {  # device
  local hung=0 failed=0 i w pid status deadline
  local start=${EPOCHREALTIME/./}
  for ((i = 1; i <= runs; i++)); do
    "$program" --device="$1" --keys=print --ui=console --signal-clicks --settings="$dir/s.ini" \
      > "$dir/out" 2> "$dir/err" &
    pid=$!
    for ((w = 0; w < 1000; w++)); do catches $pid 10 12 15 && break; sleep 0.01; done
    if ! catches $pid 10 12 15; then
      # Nothing after this would measure anything: say what happened and stop.
      kill -KILL $pid 2>/dev/null
      wait $pid
      echo "exit: run $i on $1: telvanor did not get going (status $?); the soak stops here:" >&2
      sed 's/^/  /' "$dir/err" >&2
      return 2
    fi
    kill -USR1 $pid
    for ((w = 0; w < 500; w++)); do grep -q keybd_event "$dir/out" && break; sleep 0.01; done
    sleep "0.0$((RANDOM % 10))"
    kill -USR2 $pid
    sleep "0.0$((RANDOM % 10))"
    kill -TERM $pid
    deadline=$((${EPOCHREALTIME/./} + 10000000))
    while [ "$(running $pid)" = 1 ] && ((${EPOCHREALTIME/./} < deadline)); do sleep 0.01; done
    if [ "$(running $pid)" = 1 ]; then
      hung=$((hung + 1))
      echo "  run $i did not end; its threads sat in:"
      for t in /proc/$pid/task/*; do echo "    $(cat "$t/comm"): $(cat "$t/wchan" 2>/dev/null)"; done
      command -v gdb > /dev/null && gdb -p $pid -batch -ex 'thread apply all bt' 2>/dev/null | grep '^#' | sed 's/^/    /'
      kill -KILL $pid
    fi
    wait $pid
    status=$?
    [ $status -ne 0 ] && failed=$((failed + 1))
  done
  local elapsed=$(((${EPOCHREALTIME/./} - start) / 100000))
  echo "$1: $runs runs of Run, Stop, SIGTERM; not ended after 10 s: $hung (goal 0); exit other than 0: $failed (goal 0); $((elapsed / 10)).$((elapsed % 10)) s"
  [ $hung -eq 0 ] && [ $failed -eq 0 ]
}

status=0
soak sim || status=$?
[ $status -eq 2 ] && exit 2
if [ -x "$build/module-emulator" ]; then
  coproc EMULATOR { exec "$build/module-emulator" --values=1023,0,0,0,0,0,0,0; }
  emulator=$EMULATOR_PID
  read -r port <&"${EMULATOR[0]}"
  soak "tty:$port" || status=$?
fi
exit $status
