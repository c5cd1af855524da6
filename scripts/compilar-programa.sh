#!/usr/bin/env bash
# Installs what is missing and builds what running the Windows program next to the fake servers
# needs (scripts/run.sh, scripts/soak.sh, the Windows step of scripts/test.sh): the native
# servidor_falso and servidor_municipal, and the given targets of the Windows build.
#
#   scripts/compilar-programa.sh [windows targets...]      (default: zelvo-productividad; all)
set -euo pipefail
cd "$(dirname "$0")/.."
objetivos=("$@")
[[ ${#objetivos[@]} -gt 0 ]] || objetivos=(zelvo-productividad)
bash scripts/install-packages.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target servidor_falso servidor_municipal
bash scripts/build-windows-deps.sh
# The Windows build finds both servers where the native build leaves them.
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target "${objetivos[@]}"
