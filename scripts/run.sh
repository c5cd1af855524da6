#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs the Windows program under Wine
# (in a Wine virtual desktop, so the tray and the windows have frames). Without a DISPLAY it
# starts its own Xvfb and leaves a screenshot in build/captura-demo.png.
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
if [ ! -f "$programa" ]; then
  echo "Built: the core library and its tests (build/native, build/windows)."
  echo "The Windows program is not part of this build yet."
  exit 0
fi
exec bash scripts/wine-run.sh explorer /desktop=zelvo,1024x768 "$programa" "$@"
