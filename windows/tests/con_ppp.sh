#!/usr/bin/env bash
# Runs a Windows test program under Wine with the system DPI set to the first argument, on a
# display of its own of the size a screen at that DPI usually has:
#   con_ppp.sh 120 programa.exe [arguments]
# Wine reads the DPI when a display driver starts, for the whole prefix, so this run gets a
# prefix of its own next to the usual one (ZELVO_WINEPREFIX, else the cache's), made on first
# use; its Wine server is stopped afterwards.
set -u
ppp=$1
shift
raiz=$(cd "$(dirname "$0")/../.." && pwd)
cache="${ZELVO_CACHE:-$HOME/.cache/zelvo}"
export ZELVO_WINEPREFIX="${ZELVO_WINEPREFIX:-$cache/wineprefix}-${ppp}ppp"
export ZELVO_PPP_ESPERADO="$ppp"
bash "$raiz/scripts/wine-run.sh" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$ppp" /f \
  >/dev/null || exit 1
# A server that already ran at another DPI keeps it: start afresh.
WINEPREFIX="$ZELVO_WINEPREFIX" wineserver -k >/dev/null 2>&1
WINEPREFIX="$ZELVO_WINEPREFIX" wineserver -w >/dev/null 2>&1
xvfb-run -a -s "-screen 0 1920x1080x24" bash "$raiz/scripts/wine-run.sh" "$@"
rc=$?
WINEPREFIX="$ZELVO_WINEPREFIX" wineserver -k >/dev/null 2>&1
exit $rc
