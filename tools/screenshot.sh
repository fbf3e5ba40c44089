#!/usr/bin/env bash
# Redraws the README's pictures: docs/telvanor.png, the main dialog as the Qt
# host shows it, on the simulated module and Qt's offscreen platform (no
# display needed); and, when the Windows build is there, docs/telvanor-windows.png,
# the Win32 dialog of telvanor.exe on the simulated module under Wine, on the
# Windows tests' Xvfb (driven with xdotool, taken by the same tool).
#   tools/screenshot.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]   (default: build/release build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
windows=${2:-build/windows}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release >/dev/null
fi
cmake --build "$build" --target telvanor_screenshot
mkdir -p docs
"$build/telvanor_screenshot" docs/telvanor.png
echo "wrote docs/telvanor.png"

[ -x "$windows/telvanor.exe" ] || exit 0
command -v xdotool >/dev/null || { echo "the Windows picture needs xdotool (apt-get install xdotool)" >&2; exit 1; }
cmake/wine-session.sh start "$windows"
DISPLAY=:$(cat "$windows/wine-session/display")
export DISPLAY
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
printf '[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n' >"$work/settings.ini"
# Printed keys: nothing is typed into the display.
cmake/wine-run.sh "$windows/telvanor.exe" --device=sim --keys=print --settings="Z:$work/settings.ini" --run \
  >/dev/null 2>&1 </dev/null &
pid=$!
window=
for _ in $(seq 600); do
  window=$(xdotool search --name '^Telvanor Keyboard Emuator$' 2>/dev/null | head -n 1) || true
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "telvanor.exe showed no window under Wine" >&2; exit 1; }
# As in the Qt picture: the plot (clicked, for the focus) zoomed to 10 s, a
# few seconds of readings, the pointer over it.
sleep 1
xdotool mousemove --window "$window" 250 330 click 1 2>/dev/null
sleep 0.5
for _ in 1 2; do
  xdotool key --window "$window" plus 2>/dev/null
  sleep 0.3
done
sleep 10
xdotool mousemove --window "$window" 310 220 2>/dev/null
sleep 0.5
"$build/telvanor_screenshot" --x-window="$window" docs/telvanor-windows.png
echo "wrote docs/telvanor-windows.png"
