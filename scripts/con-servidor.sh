#!/usr/bin/env bash
# Usage: scripts/con-servidor.sh SERVER_BINARY [SERVER_OPTIONS...] -- COMMAND ARGS...
#
# Runs COMMAND next to a freshly started native fake server, servidor_falso or
# servidor_municipal (see the README), and exits with COMMAND's exit code. The options before
# "--" go to the server (--tls; for servidor_municipal also --aprobar-tras-ms 200, --slug
# pruebas...). COMMAND finds the server through:
#   ZELVO_PRUEBA_PUERTO         the port on 127.0.0.1 (use https://localhost:PORT with --tls)
#   ZELVO_PRUEBA_URL_SERVIDOR   http://127.0.0.1:PORT (servidor_municipal's test hooks live
#                               under /_pruebas/)
#   ZELVO_PRUEBA_URL_API        http://127.0.0.1:PORT/api/v1 (what the program takes as its API)
#   ZELVO_PRUEBA_CA_PEM         with --tls: the CA that signed the server's certificate (PEM)
#   ZELVO_PRUEBA_OTRA_CA_PEM    from servidor_falso --tls: an unrelated CA, for tests where the
#                               client must refuse it
set -euo pipefail
# shellcheck source=scripts/comun.sh
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"

[[ $# -ge 1 ]] || mostrar_uso
servidor=$1
shift
opciones=()
while [[ $# -gt 0 && $1 != -- ]]; do
  opciones+=("$1")
  shift
done
[[ $# -ge 2 && $1 == -- ]] || mostrar_uso
shift
if [[ ! -x $servidor ]]; then
  echo "$0: $servidor is not an executable (build the native preset first)" >&2
  exit 2
fi

carpeta=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-servidor.XXXXXX")
# shellcheck disable=SC2317  # called through the EXIT trap
terminar() {
  detener_servidor
  rm -rf "$carpeta"
}
trap terminar EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

iniciar_servidor "$carpeta" "$servidor" "${opciones[@]}"
ZELVO_PRUEBA_PUERTO=$puerto_servidor
ZELVO_PRUEBA_URL_SERVIDOR=$url_servidor
ZELVO_PRUEBA_URL_API=$url_api
export ZELVO_PRUEBA_PUERTO ZELVO_PRUEBA_URL_SERVIDOR ZELVO_PRUEBA_URL_API
if [[ -f $carpeta/ca.pem ]]; then
  ZELVO_PRUEBA_CA_PEM=$(<"$carpeta/ca.pem")
  export ZELVO_PRUEBA_CA_PEM
fi
if [[ -f $carpeta/otra-ca.pem ]]; then
  ZELVO_PRUEBA_OTRA_CA_PEM=$(<"$carpeta/otra-ca.pem")
  export ZELVO_PRUEBA_OTRA_CA_PEM
fi

# Without the server's input descriptor: only this shell keeps the server alive.
codigo=0
"$@" {fd_servidor}>&- || codigo=$?
exit "$codigo"
