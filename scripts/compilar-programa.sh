#!/usr/bin/env bash
# Installs what is missing and builds what running the Windows program next to the fake
# municipality server needs (scripts/run.sh, scripts/soak.sh): the native server and the given
# targets of the Windows build.
#
#   scripts/compilar-programa.sh [windows targets...]      (default: zelvo-productividad)
set -euo pipefail
cd "$(dirname "$0")/.."
objetivos=("$@")
[[ ${#objetivos[@]} -gt 0 ]] || objetivos=(zelvo-productividad)
bash scripts/install-packages.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target servidor_municipal
bash scripts/build-windows-deps.sh
cmake --preset windows -DZELVO_SERVIDOR_FALSO_NATIVO="$PWD/build/native/apps/agente/core/tests/soporte/servidor_falso" >/dev/null
cmake --build --preset windows -j "$(nproc)" --target "${objetivos[@]}"
