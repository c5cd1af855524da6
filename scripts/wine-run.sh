#!/usr/bin/env bash
# Runs one Windows program under Wine for CTest (CMAKE_CROSSCOMPILING_EMULATOR), in the prefix
# ZELVO_WINEPREFIX, else ~/.cache/zelvo/wineprefix.
#
# The first Wine process of a prefix starts wineserver and Wine's own services, and they
# inherit its standard output: CTest would then wait for that pipe to close long after the
# test ended. So the program writes to temporary files that are copied out when it ends, and
# the prefix is prepared under a lock shared by every test running in parallel.
set -euo pipefail
# shellcheck source=scripts/comun.sh
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"

export WINEPREFIX="${ZELVO_WINEPREFIX:-${ZELVO_CACHE:-$HOME/.cache/zelvo}/wineprefix}"
usar_wine
preparar_prefijo

salida=$(mktemp)
errores=$(mktemp)
trap 'rm -f "$salida" "$errores"' EXIT
rc=0
"$wine" "$@" </dev/null >"$salida" 2>"$errores" || rc=$?
cat "$salida"
cat "$errores" >&2
exit "$rc"
