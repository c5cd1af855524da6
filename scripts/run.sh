#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs the Windows program under Wine in a
# virtual desktop (on this display when there is one, else on an X server of its own) against
# the fake municipality server on 127.0.0.1, and shows in this terminal what reaches the server
# as it arrives: events, heartbeats, captures and the steps of the link.
#
# Usage: scripts/run.sh [options] [-- program arguments...]
#   --slug S          the municipality to link to (default municipalidad-demo)
#   --sin-aprobacion  the server approves nothing by itself, and the program is started without
#                     --vincular: link by hand in the link window, then approve with the key a
#                     here (or the curl command shown)
#   --sin-servidor    the program starts with the server unreachable (every connection closed
#                     unanswered); the key o brings it up
#   --segundos N      quit by itself after N seconds, as Ctrl-C does
#   --sin-compilar    skip installing and building (after a first run)
#
# Keys while it runs: a approve the pending link codes, o take the server offline or back
# online, s save a screenshot, q or Ctrl-C quit. Quitting closes the program through its
# normal quit path (WM_CLOSE, as the tray menu's "Salir" does), so its last cycle reaches the
# server and shows here; then the server stops and no Wine or X process is left.
#
# Every run starts unlinked: the program's folder, credential and settings in the demo's Wine
# prefix (ZELVO_WINEPREFIX, else ~/.cache/zelvo/wineprefix-demo) are removed first. The served
# policy records titles and takes a capture every minute.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/entorno-programa.sh
source scripts/entorno-programa.sh

slug=municipalidad-demo
aprobar=1
sin_servidor=0
segundos=0
compilar=1
argumentos=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --slug) [[ $# -ge 2 ]] || mostrar_uso; slug=$2; shift 2 ;;
    --sin-aprobacion) aprobar=0; shift ;;
    --sin-servidor) sin_servidor=1; shift ;;
    --segundos) [[ $# -ge 2 && $2 =~ ^[0-9]+$ ]] || mostrar_uso; segundos=$2; shift 2 ;;
    --sin-compilar) compilar=0; shift ;;
    --) shift; argumentos=("$@"); break ;;
    *) mostrar_uso ;;
  esac
done

preparar_ejecucion run wineprefix-demo "$compilar"
if [[ ${#argumentos[@]} -eq 0 && $aprobar == 1 ]]; then argumentos=(--vincular "$slug"); fi
llegadas=$carpeta/llegadas.txt
: >"$llegadas"

# The desktop, then the server, then the program.
propia_pantalla=0
if [[ -z ${DISPLAY:-} ]]; then
  iniciar_xvfb 1024x768x24
  propia_pantalla=1
fi

cat >"$carpeta/politica.json" <<'JSON'
{"registrarTitulos": true, "permitirPausa": true,
 "capturas": {"habilitadas": true, "intervaloMin": 1, "soloEnJornada": false, "calidad": 0.6, "escala": 0.5}}
JSON
opciones=(--slug "$slug" --politica "$carpeta/politica.json" --llegadas "$llegadas")
[[ $aprobar == 1 ]] && opciones+=(--aprobar-tras-ms 3000)
iniciar_servidor_municipal "${opciones[@]}"

fuera_de_linea=0
alternar_servidor() {
  if [[ $fuera_de_linea == 0 ]]; then
    curl -s -o /dev/null -X POST "$url_servidor/_pruebas/fallas" -d '{"ruta":"*","tipo":"cierre","veces":100000}'
    fuera_de_linea=1
    echo "---- the server is offline: every request is closed unanswered (o: back online)"
  else
    curl -s -o /dev/null -X POST "$url_servidor/_pruebas/fallas" -d '{"olvidar":true}'
    fuera_de_linea=0
    echo "---- the server is online again"
  fi
}

# URLs the program opens (the verification page, "Ver mi actividad") go to the host's xdg-open
# under Wine: this demo has no portal, so they are shown here instead.
mkdir -p "$carpeta/navegador"
cat >"$carpeta/navegador/xdg-open" <<EOF
#!/bin/sh
printf '%s browser   %s (a portal page: this demo has none)\n' "\$(date +%H:%M:%S)" "\$1" >>"$llegadas"
EOF
chmod +x "$carpeta/navegador/xdg-open"

echo "fake municipality server: $url_api (municipality \"$slug\")"
echo "program: $programa ${argumentos[*]}"
echo "Wine prefix: $WINEPREFIX, display $DISPLAY$([[ $propia_pantalla == 1 ]] && echo ' (Xvfb of this run)')"
preparar_wine
env -u WINEPREFIX tail -n +1 -F "$llegadas" 2>/dev/null &
acompanantes+=($!)
# Offline before the program's first request.
if [[ $sin_servidor == 1 ]]; then
  alternar_servidor
  echo "     the link fails; press o, then Continuar in the link window"
fi
PATH="$carpeta/navegador:$PATH" ZELVO_API_URL=$url_api en_escritorio "$programa" "${argumentos[@]}"
if [[ $aprobar == 0 ]]; then
  echo "---- link by hand: type \"$slug\" in the link window and press Continuar; then press a here, or"
  echo "     curl -X POST $url_servidor/_pruebas/aprobar -d '{\"codigoUsuario\":\"ZLV-0001\"}'"
else
  echo "---- the server approves a link code 3 s after it was issued"
fi
captura=$raiz/build/captura-demo.png
guardar_captura() {
  import -window root "$carpeta/captura.png" 2>/dev/null && mv "$carpeta/captura.png" "$1"
}
if [[ $propia_pantalla == 1 ]]; then
  echo "---- the desktop, every 5 s: $captura (s saves a numbered copy)"
fi
echo "---- keys: a approve, o server offline/online, s screenshot, q or Ctrl-C quit"

# Something to work in once the PC is linked (so that it comes in front of the status window):
# Wine's Notepad in the same desktop, so that the events name an application.
notepad=0
abrir_notepad() {
  [[ $notepad == 0 ]] || return 0
  vinculado || return 0
  sleep 1
  en_escritorio notepad
  notepad=1
}

interrumpido=0
trap 'interrumpido=1' INT
teclado=0
[[ -t 0 ]] && teclado=1
inicio=$SECONDS
ultima_captura=-5
copias=0
visto=0
while [[ $interrumpido == 0 ]]; do
  tecla=
  if [[ $teclado == 1 ]]; then
    read -rsn1 -t 1 tecla || true
  else
    sleep 1 || true
  fi
  case $tecla in
    a) echo "---- approved: $(curl -s -X POST "$url_servidor/_pruebas/aprobar")" ;;
    o) alternar_servidor ;;
    s)
      copias=$((copias + 1))
      guardar_captura "$raiz/build/captura-demo-$copias.png" && echo "---- screenshot: build/captura-demo-$copias.png"
      ;;
    q) break ;;
  esac
  abrir_notepad
  if [[ -n $(pid_programa) ]]; then
    visto=1
  elif [[ $visto == 1 || $((SECONDS - inicio)) -gt 60 ]]; then
    echo "---- the program ended by itself"
    break
  fi
  if [[ $propia_pantalla == 1 && $((SECONDS - ultima_captura)) -ge 5 ]]; then
    guardar_captura "$captura" || true
    ultima_captura=$SECONDS
  fi
  [[ $segundos -gt 0 && $((SECONDS - inicio)) -ge $segundos ]] && break
done
trap '' INT

if [[ -n $(pid_programa) ]]; then
  [[ $propia_pantalla == 1 ]] && guardar_captura "$captura"
  echo "---- closing the program (WM_CLOSE, as \"Salir\"): its last cycle goes to the server"
fi
