#!/usr/bin/env bash
# Runs one Windows program under Wine for CTest (CMAKE_CROSSCOMPILING_EMULATOR).
#
# The first Wine process of a prefix starts wineserver and Wine's own services, and they
# inherit its standard output: CTest would then wait for that pipe to close long after the
# test ended. So the program writes to temporary files that are copied out when it ends, and
# the prefix is prepared under a lock shared by every test running in parallel.
set -u

cache="${ZELVO_CACHE:-$HOME/.cache/zelvo}"
export WINEPREFIX="${ZELVO_WINEPREFIX:-$cache/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

mkdir -p "$(dirname "$WINEPREFIX")"
{
  flock 9
  # A wineserver started without a display stays headless, and one started with a display
  # keeps it: restart it when this test's display differs from the running server's.
  marca="$WINEPREFIX/.zelvo-display"
  if [ -f "$WINEPREFIX/system.reg" ] && [ "$(cat "$marca" 2>/dev/null)" != "${DISPLAY:-}" ]; then
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&-
    wineserver -w >/dev/null 2>&1
  fi
  # Keep the server alive between tests, detached from our output and from the lock (a
  # server that inherited the lock's descriptor would hold it for as long as it lives).
  setsid wineserver -p30 </dev/null >/dev/null 2>&1 9>&- || true
  printf '%s' "${DISPLAY:-}" > "$marca"
} 9>"$WINEPREFIX.lock"

salida=$(mktemp)
errores=$(mktemp)
trap 'rm -f "$salida" "$errores"' EXIT
"$wine" "$@" </dev/null >"$salida" 2>"$errores"
rc=$?
cat "$salida"
cat "$errores" >&2
exit $rc
