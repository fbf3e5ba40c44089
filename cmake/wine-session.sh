#!/bin/sh
# The Windows tests' session: `start BUILD_DIR` makes the build tree's Wine
# prefix (once) and starts one Xvfb for the run; `stop BUILD_DIR` ends the
# prefix's wineserver and that Xvfb.
set -eu
action=$1
dir=$(cd "$2" && pwd)
. "$(dirname "$0")/wine-env.sh"
session=$dir/wine-session

# Wine's own background processes (services, device drivers, the desktop)
# start with the first program and keep its standard output open: start
# them now, on /dev/null, or CTest would wait on the first test's output
# until it timed out. Wine now and then never gets going; that start, and
# nothing else, is tried once more after a restart of the prefix's processes.
wine_started() {
  wine_answers 90 && return 0
  wine_retry_note "wine-session.sh: Wine did not answer within 90 s; restarting its processes and trying once more" "$dir"
  wine_restart 90 || { echo "wine-session.sh: Wine did not answer after a restart either" >&2; exit 1; }
}
case $action in
start)
  wine_env "$dir"
  mkdir -p "$session"
  # One server for the whole run, so that what it prints (an object dump when
  # a pseudo-terminal it holds hangs up) lands in no test's output.
  "$WINESERVER" -p >/dev/null 2>&1 </dev/null || true
  if [ -s "$session/xvfb.pid" ] && kill -0 "$(cat "$session/xvfb.pid")" 2>/dev/null; then exit 0; fi
  rm -f "$session/display" "$session/xvfb.pid"
  if ! command -v Xvfb >/dev/null; then
    echo "telvanor: Xvfb not found; the Windows tests that need windows will fail (apt-get install xvfb)" >&2
    wine_started
    exit 0
  fi
  # Xvfb writes its display number once it is ready.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$session/display" >/dev/null 2>&1 &
  echo $! >"$session/xvfb.pid"
  for _ in $(seq 100); do [ -s "$session/display" ] && break; sleep 0.1; done
  [ -s "$session/display" ] || { echo "telvanor: Xvfb did not start" >&2; exit 1; }
  DISPLAY=:$(cat "$session/display")
  export DISPLAY
  wine_started
  ;;
stop)
  WINEPREFIX=${WINEPREFIX:-$dir/wineprefix}
  if [ -d "$WINEPREFIX" ]; then
    wine_env "$dir"
    "$WINESERVER" -k 2>/dev/null || true
  fi
  if [ -s "$session/xvfb.pid" ]; then
    kill "$(cat "$session/xvfb.pid")" 2>/dev/null || true
  fi
  rm -f "$session/display" "$session/xvfb.pid"
  ;;
*)
  echo "usage: wine-session.sh start|stop BUILD_DIR" >&2
  exit 2
  ;;
esac
