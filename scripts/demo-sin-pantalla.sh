#!/usr/bin/env bash
# demo-sin-pantalla.sh PROGRAM [ARGS...]: the headless half of scripts/run.sh. Under an X
# server without a screen, next to the fake municipality server (ZELVO_PRUEBA_URL_API), starts
# the program in a Wine virtual desktop, waits (bounded) until its icon shows in the tray, saves
# build/captura-demo.png, then closes the program with WM_CLOSE and waits for it to end.
set -euo pipefail
programa=$1
shift
export WINEPREFIX="${ZELVO_WINEPREFIX:-${ZELVO_CACHE:-$HOME/.cache/zelvo}/wineprefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
captura=build/captura-demo.png
echo "fake municipality server: $ZELVO_PRUEBA_URL_API"

# A server left from another display would keep its own.
wineserver -k 2>/dev/null || true
ZELVO_API_URL=$ZELVO_PRUEBA_URL_API setsid "$wine" explorer /desktop=zelvo,1024x768 "$programa" "$@" \
  </dev/null >/dev/null 2>&1 &
escritorio=$!

# The tray sits at the bottom right of the 1024x768 desktop: wait until the icon's blue body
# is drawn there.
hay_icono() {
  import -window root -crop 20x14+1002+751 +repage txt:- 2>/dev/null |
    awk 'NR > 1 { split($3, c, /[(),]/); if (c[4] + 0 > 120 && c[2] + 0 < 60) n++ } END { exit !(n > 20) }'
}
for ((i = 0; i < 300; i++)); do
  hay_icono && break
  kill -0 "$escritorio" 2>/dev/null || { echo "the program ended before its icon showed" >&2; exit 1; }
  sleep 0.1
done
import -window root "$captura"
echo "screenshot: $captura"

# Without /f, taskkill asks the program's windows to close: it ends as after "Salir".
"$wine" taskkill /im zelvo-productividad.exe >/dev/null 2>&1 || true
for ((i = 0; i < 300; i++)); do
  kill -0 "$escritorio" 2>/dev/null || break
  sleep 0.1
done
wineserver -k 2>/dev/null || true
echo "events that reached the server: $(curl -s "${ZELVO_PRUEBA_URL_SERVIDOR}/_pruebas/eventos")"
