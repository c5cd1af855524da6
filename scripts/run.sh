#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs the Windows program under Wine, in a
# Wine virtual desktop (so the tray and the windows have frames), against the fake municipality
# server on 127.0.0.1. The server approves every link after 3 s, and the program is started with
# --vincular municipalidad-demo: a PC that is not linked yet links itself.
#
#   scripts/run.sh [program arguments...]
#
# With a DISPLAY the program runs until it is quit from its tray menu ("Salir de ...").
# Without one it runs under its own Xvfb, leaves a screenshot of the desktop with the tray in
# build/captura-demo.png, and is then closed (so its last sync reaches the server).
set -euo pipefail
cd "$(dirname "$0")/.."
export ZELVO_CACHE="${ZELVO_CACHE:-$HOME/.cache/zelvo}"
jobs=$(nproc)

bash scripts/install-packages.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
bash scripts/build-windows-deps.sh
cmake --preset windows -DZELVO_SERVIDOR_FALSO_NATIVO="$PWD/build/native/apps/agente/core/tests/soporte/servidor_falso" >/dev/null
cmake --build --preset windows -j "$jobs"

programa=build/windows/windows/zelvo-productividad.exe
servidor=build/native/apps/agente/core/tests/soporte/servidor_municipal
argumentos=("$@")
[ ${#argumentos[@]} -gt 0 ] || argumentos=(--vincular municipalidad-demo)

if [ -n "${DISPLAY:-}" ]; then
  exec bash scripts/con-servidor-municipal.sh "$servidor" --aprobar-tras-ms 3000 -- \
    bash -c 'echo "fake municipality server: $ZELVO_PRUEBA_URL_API"
             ZELVO_API_URL=$ZELVO_PRUEBA_URL_API exec bash scripts/wine-run.sh \
               explorer /desktop=zelvo,1024x768 "$@"' _ "$programa" "${argumentos[@]}"
fi

# Headless: the same under Xvfb, then a screenshot once the tray shows the program's icon.
exec xvfb-run -a -s "-screen 0 1024x768x24" \
  bash scripts/con-servidor-municipal.sh "$servidor" --aprobar-tras-ms 3000 -- \
  bash scripts/demo-sin-pantalla.sh "$programa" "${argumentos[@]}"
