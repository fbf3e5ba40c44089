# Sourced by the Wine scripts: wine_env BUILD_DIR sets WINE, WINESERVER and
# the prefix of that build tree, making the prefix on first use.
wine_env() {
  WINE=$(command -v wine64 || true)
  [ -n "$WINE" ] || WINE=/usr/lib/wine/wine64
  WINESERVER=$(command -v wineserver || true)
  [ -n "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver
  if [ ! -x "$WINE" ]; then
    echo "telvanor: 64-bit Wine not found; install it with: apt-get install wine wine64" >&2
    exit 1
  fi
  : "${WINEPREFIX:=$1/wineprefix}"
  WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko download prompts in a fresh prefix.
  WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  export WINE WINESERVER WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
  if [ ! -f "$WINEPREFIX/.telvanor-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
      flock 9
      if [ ! -f "$WINEPREFIX/.telvanor-ready" ]; then
        DISPLAY= "$WINE" wineboot -i >/dev/null 2>&1 || true
        "$WINESERVER" -w
        [ -f "$WINEPREFIX/system.reg" ] || { echo "telvanor: cannot make the Wine prefix $WINEPREFIX" >&2; exit 1; }
        touch "$WINEPREFIX/.telvanor-ready"
      fi
    ) 9>"$WINEPREFIX.lock"
  fi
}

# Starts Wine's own background processes (services, device drivers, the
# desktop) if they are not running, on /dev/null so that they hold no
# test's output open; false if Wine has not answered within $1 seconds.
wine_answers() {
  timeout "$1" "$WINE" cmd.exe /c exit >/dev/null 2>&1 </dev/null
}

# Ends every process of the prefix and its server, then starts them again;
# false if Wine has not answered within $1 seconds.
wine_restart() {
  timeout 30 "$WINESERVER" -k >/dev/null 2>&1 || true
  timeout 30 "$WINESERVER" -w >/dev/null 2>&1 || true
  "$WINESERVER" -p >/dev/null 2>&1 </dev/null || true
  wine_answers "$1"
}

# Says on standard error, and in the build tree's retry log, that a Wine
# start failed and is tried once more.
wine_retry_note() {
  echo "$1" >&2
  mkdir -p "$2/wine-session"
  echo "$1" >>"$2/wine-session/retries"
}
