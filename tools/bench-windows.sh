#!/usr/bin/env bash
# The Windows build's benchmarks, under 64-bit Wine on this machine's own Xvfb:
# the figures are Wine's on Linux, not Windows'.
set -euo pipefail
dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
"$here/../cmake/wine-session.sh" start "$dir"
trap '"$here/../cmake/wine-session.sh" stop "$dir"' EXIT
for b in bench_timer_win32 bench_timer_headless; do
  [ -f "$dir/$b.exe" ] || continue
  echo "== $b.exe (Windows build, under Wine)"
  "$here/../cmake/wine-run.sh" "$dir/$b.exe" | tr -d '\r'
done

# The links: D2XX through the tests' stand-in FTD2XX.dll, and the COM port
# onto the module emulator (a program of this machine) as the COM port tests
# set it up, with the chip's latency timer at 1 ms as the README asks.
if [ -f "$dir/bench_link_win32.exe" ]; then
  echo "== bench_link_win32.exe (Windows build, under Wine)"
  dll="$dir/tests/win32/FTD2XX.dll"
  if [ -f "$dll" ]; then
    "$here/../cmake/wine-run.sh" "$dir/bench_link_win32.exe" d2xx "$(printf 'Z:%s' "$dll" | tr / '\\')" | tr -d '\r'
  else
    echo "bench_link_win32 d2xx skipped: no stand-in $dll (it is built with the tests)"
  fi
  if [ -x "$dir/module-emulator-host" ]; then
    TELVANOR_CHIP_LATENCY_MS=1 "$here/../tests/win32/com-port.sh" "$dir" "$dir/module-emulator-host" \
      "$dir/bench_link_win32.exe" com COM9 | tr -d '\r'
  else
    echo "bench_link_win32 com skipped: no module-emulator-host (it is built with the tests)"
  fi
fi
