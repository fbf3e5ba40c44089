#!/bin/sh
# Runs the COM-port tests: starts the module emulator on a pseudo-terminal,
# maps COM9 of the build tree's Wine prefix onto it (dosdevices/com9), and
# hands the test the port and the emulator's control, output and reply log.
# Usage: com-port.sh BUILD_DIR MODULE_EMULATOR TEST_PROGRAM [ARGS...]
set -eu
build=$(cd "$1" && pwd)
emulator=$2
program=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../cmake/wine-env.sh"
wine_env "$build"

work=$(mktemp -d)
emulator_pid=
cleanup() {
  [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null || true
  exec 8>&- 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/com9"
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkfifo "$work/control"
# Held open here, so the emulator never reads end-of-file between commands.
exec 8<>"$work/control"
# --late-ms as tests/link/LinkConformance.h expects. TELVANOR_CHIP_LATENCY_MS
# puts an FT232's timing in front of the port (benchmarks).
"$emulator" --link="$work/port" --late-ms=400 --log="$work/log" \
  ${TELVANOR_CHIP_LATENCY_MS:+--chip-latency-ms=$TELVANOR_CHIP_LATENCY_MS} <"$work/control" >"$work/out" 2>&1 &
emulator_pid=$!
for _ in $(seq 100); do grep -q /dev/ "$work/out" 2>/dev/null && break; sleep 0.05; done
grep -q /dev/ "$work/out" || { echo "com-port.sh: the module emulator did not start" >&2; cat "$work/out" >&2; exit 1; }

ln -sfn "$work/port" "$WINEPREFIX/dosdevices/com9"
TELVANOR_COM_PORT=COM9 TELVANOR_EMULATOR_CONTROL="Z:$work/control" TELVANOR_EMULATOR_OUTPUT="Z:$work/out" \
  TELVANOR_EMULATOR_LOG="Z:$work/log" \
  "$here/../../cmake/wine-run.sh" --start-limit=60 "$program" "$@"
