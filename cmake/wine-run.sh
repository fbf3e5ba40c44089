#!/bin/sh
# Runs a program of a Windows build tree under 64-bit Wine, in that tree's
# prefix (build/windows/wineprefix) and on its Xvfb when the session has one.
# Usage: wine-run.sh [--start-limit=SECONDS] PROGRAM.exe [ARGS...]
# --start-limit, for GoogleTest programs: Wine now and then never gets a
# program going (seen about once in twenty test runs). One that has not
# reached its tests within SECONDS is ended, Wine is restarted and the
# program run once more, which is said on standard error and in the build
# tree's wine-session/retries. Nothing else is ever run again: a program
# that got going stands or falls by what it does.
set -eu
limit=
case ${1:-} in
--start-limit=*) limit=${1#--start-limit=}; shift ;;
esac
exe=$1
dir=$(cd "$(dirname "$exe")" && pwd)
while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
[ -f "$dir/CMakeCache.txt" ] || { echo "wine-run.sh: $exe is not in a build tree" >&2; exit 2; }
. "$(dirname "$0")/wine-env.sh"
wine_env "$dir"
if [ -z "${DISPLAY:-}" ] && [ -s "$dir/wine-session/display" ]; then
  DISPLAY=:$(cat "$dir/wine-session/display")
  export DISPLAY
fi
[ -n "$limit" ] || exec "$WINE" "$@"

# GoogleTest writes "0" into TEST_PREMATURE_EXIT_FILE as its tests start and
# removes the file when they are done: an empty file is a program not yet going.
started=$(mktemp "${TMPDIR:-/tmp}/telvanor-wine-started.XXXXXX")
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -f "$started"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
# True once the program got going (or ended); false if it has not in $limit seconds.
run() {
  : >"$started"
  TEST_PREMATURE_EXIT_FILE="Z:$started" "$WINE" "$@" &
  pid=$!
  tenths=0
  while [ -e "$started" ] && [ ! -s "$started" ] && kill -0 "$pid" 2>/dev/null; do
    [ "$tenths" -lt $((limit * 10)) ] || return 1
    sleep 0.1
    tenths=$((tenths + 1))
  done
}
if ! run "$@"; then
  kill "$pid" 2>/dev/null || true
  wine_retry_note "wine-run.sh: $(basename "$exe") did not get going under Wine within $limit s; restarting Wine and running it once more" "$dir"
  wine_restart 90 || true
  if ! run "$@"; then
    echo "wine-run.sh: $(basename "$exe") did not get going under Wine after a restart either" >&2
    exit 1
  fi
fi
status=0
wait "$pid" || status=$?
pid=
exit "$status"
