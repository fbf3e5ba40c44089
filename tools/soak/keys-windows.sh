#!/usr/bin/env bash
# Keys never left down on Windows: 200 TerminateProcess of telvanor-send.exe
# in the middle of typing with locks held, under Wine, on the Windows build
# beside the release one. Figures: keys down at the kill without a key-up
# from the guard (goal 0), and when the guard's key-ups came.
set -uo pipefail
build=${1:-build/release}
windows=${WINDOWS_BUILD:-$(dirname "$build")/windows}
runs=${GUARD_SOAK_RUNS:-200}
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -f "$windows/guard-soak.exe" ]; then
  echo "no $windows/guard-soak.exe: make build-windows first" >&2
  exit 1
fi
"$top/cmake/wine-session.sh" start "$windows" || exit 1
trap '"$top/cmake/wine-session.sh" stop "$windows"' EXIT
"$top/cmake/wine-run.sh" "$windows/guard-soak.exe" "$runs" | tr -d '\r'
exit "${PIPESTATUS[0]}"
