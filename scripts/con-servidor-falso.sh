#!/usr/bin/env bash
# con-servidor-falso.sh SERVER_BINARY [--tls] -- COMMAND ARGS...
#
# Runs COMMAND next to a freshly started servidor_falso (the native fake server) and exits with
# COMMAND's exit code. COMMAND finds the server through:
#   ZELVO_PRUEBA_PUERTO       the port on 127.0.0.1 (use https://localhost:PORT with --tls)
#   ZELVO_PRUEBA_CA_PEM       the CA that signed the server's certificate (PEM text)
#   ZELVO_PRUEBA_OTRA_CA_PEM  an unrelated CA, for tests where the client must refuse it
set -euo pipefail

uso() {
  echo "usage: $0 SERVER_BINARY [--tls] -- COMMAND ARGS..." >&2
  exit 2
}

[[ $# -ge 1 ]] || uso
servidor=$1
shift
opciones=()
while [[ $# -gt 0 && $1 != -- ]]; do
  case $1 in
    --tls) opciones+=(--tls) ;;
    *) uso ;;
  esac
  shift
done
[[ $# -ge 2 && $1 == -- ]] || uso
shift
if [[ ! -x $servidor ]]; then
  echo "$0: $servidor is not an executable (build the native preset first)" >&2
  exit 2
fi

carpeta=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-servidor.XXXXXX")
pid=
# shellcheck disable=SC2317  # called through the EXIT trap
terminar() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$carpeta"
}
trap terminar EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server also stops when its standard input ends. Feeding it from a FIFO whose only writer
# is this shell (descriptor 3) ends it even if this shell is killed outright.
mkfifo "$carpeta/entrada"
exec 3<>"$carpeta/entrada"
"$servidor" --dir "$carpeta" "${opciones[@]}" <"$carpeta/entrada" 3>&- &
pid=$!

# Bounded wait for the port file (written last, by rename, so it is whole once it exists).
for ((intento = 0; intento < 200; intento++)); do
  [[ -s $carpeta/puerto ]] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$0: the fake server ended before it was ready" >&2
    exit 1
  fi
  sleep 0.05
done
if [[ ! -s $carpeta/puerto ]]; then
  echo "$0: the fake server was not ready within 10 s" >&2
  exit 1
fi

ZELVO_PRUEBA_PUERTO=$(<"$carpeta/puerto")
ZELVO_PRUEBA_CA_PEM=$(<"$carpeta/ca.pem")
ZELVO_PRUEBA_OTRA_CA_PEM=$(<"$carpeta/otra-ca.pem")
export ZELVO_PRUEBA_PUERTO ZELVO_PRUEBA_CA_PEM ZELVO_PRUEBA_OTRA_CA_PEM

set +e
"$@" 3>&-
codigo=$?
set -e
exit "$codigo"
