#!/usr/bin/env bash
# The launcher on the simulated module's waveform, with Run selected and the
# keys printed instead of typed: in a window where a display is available, on
# the console otherwise. Runs until Ctrl+C (or until the window is closed).
set -euo pipefail
build=$1
settings="$build/demo.INI"
# The demo keeps its own settings, so it neither reads nor changes the user's.
# Each channel types its own digit, four readings a second.
if [ ! -f "$settings" ]; then
  {
    echo "[MyQYRZTKEmuAp]"
    echo "QYRZTKEmuRate=4"
    for n in 1 2 3 4 5 6 7 8; do echo "QYRZTKEmuKey$n=$((48 + n))"; done
  } >"$settings"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "telvanor demo: no display, so the readings are printed here; Ctrl+C ends it" >&2
fi
exec "$build/telvanor" --device=sim --keys=print --ui=auto --run --settings="$settings" "${@:2}"
