# shellcheck shell=bash
# Sourced by the scripts that start a native fake server or run Windows programs under Wine
# (con-servidor.sh, wine-run.sh, entorno-programa.sh, test.sh). Only functions: sourcing it
# starts nothing and changes none of the caller's options.

# Prints the "Usage:" block of the calling script's header comment (from the line "# Usage:" to
# the first line that is not a comment or is a bare "#") on standard error, and exits with 2.
# The header is the one text: the usage cannot fall out of step with it. The script is found
# beside this file, where every caller lives, as $0 may be relative to a folder left since.
mostrar_uso() {
  awk '/^# Usage:/ { dentro = 1 } dentro && !/^# / { exit } dentro { sub(/^# /, ""); print }' \
    "$(dirname "${BASH_SOURCE[0]}")/$(basename "$0")" >&2
  exit 2
}

# Waits up to 10 s for ARCHIVO to exist and not be empty, while the process PID lives; NOMBRE
# says who was to write it. Returns 0 once it is there, 1 with a message otherwise.
esperar_archivo() {
  local archivo=$1 pid=$2 nombre=$3 intento
  for ((intento = 0; intento < 200; intento++)); do
    [[ -s $archivo ]] && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$0: $nombre ended before it was ready" >&2
      return 1
    fi
    sleep 0.05
  done
  [[ -s $archivo ]] && return 0
  echo "$0: $nombre was not ready within 10 s" >&2
  return 1
}

# --- The native fake servers ---------------------------------------------------------------

pid_servidor=
fd_servidor=

# iniciar_servidor CARPETA BINARY [OPTIONS...]
# Starts servidor_falso or servidor_municipal with --dir CARPETA and OPTIONS, in a session of its
# own (a Ctrl-C in the terminal reaches the calling script alone), and waits for its port file.
# Sets pid_servidor, puerto_servidor, url_servidor (http://127.0.0.1:PORT) and url_api
# (url_servidor/api/v1). Its standard output is dropped, its standard error is the caller's.
# The server also stops when its standard input ends: it reads a FIFO whose only writer is this
# shell (descriptor fd_servidor), which ends it even if this shell is killed outright, as long as
# the commands the caller starts are given `{fd_servidor}>&-`.
iniciar_servidor() {
  local carpeta=$1 binario=$2
  shift 2
  rm -f "$carpeta/puerto" "$carpeta/entrada-servidor"
  mkfifo "$carpeta/entrada-servidor" || return 1
  exec {fd_servidor}<>"$carpeta/entrada-servidor"
  setsid env -u WINEPREFIX "$binario" --dir "$carpeta" "$@" <"$carpeta/entrada-servidor" >/dev/null \
    {fd_servidor}>&- &
  pid_servidor=$!
  # The port file is written last, by rename: it is whole once it exists.
  esperar_archivo "$carpeta/puerto" "$pid_servidor" "the fake server" || return 1
  puerto_servidor=$(tr -d '[:space:]' <"$carpeta/puerto")
  url_servidor="http://127.0.0.1:$puerto_servidor"
  # shellcheck disable=SC2034  # for the callers
  url_api="$url_servidor/api/v1"
}

detener_servidor() {
  if [[ -n $pid_servidor ]]; then
    kill "$pid_servidor" 2>/dev/null || true
    wait "$pid_servidor" 2>/dev/null || true
  fi
  if [[ -n $fd_servidor ]]; then
    exec {fd_servidor}>&-
  fi
  pid_servidor=
  fd_servidor=
}

# --- Wine ----------------------------------------------------------------------------------

# Sets `wine`, the loader to call (Debian has no 32-bit one), and keeps Wine quiet and from
# asking to install Mono or Gecko.
usar_wine() {
  wine=/usr/lib/wine/wine64
  if [[ ! -x $wine ]]; then
    wine=$(command -v wine64 || command -v wine) || { echo "$0: Wine is not installed" >&2; return 1; }
  fi
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
}

# Ends the Wine server of WINEPREFIX, and with it every Wine process of the prefix.
detener_wineserver() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}

# Makes the prefix WINEPREFIX on its first use (about 10 s) and leaves its Wine server running,
# detached, for the programs that follow. Under a lock, as CTest runs Windows tests in parallel.
# Needs usar_wine first.
preparar_prefijo() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  {
    flock 9
    # A Wine server started without a display stays headless, and one started with a display
    # keeps it: restart it when this display differs from the running server's.
    local marca="$WINEPREFIX/.zelvo-display"
    if [[ -f $WINEPREFIX/system.reg && "$(cat "$marca" 2>/dev/null)" != "${DISPLAY:-}" ]]; then
      detener_wineserver
    fi
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&- ||
        { echo "$0: wineboot could not make the prefix $WINEPREFIX" >&2; return 1; }
      wineserver -w >/dev/null 2>&1 || true
    fi
    # Keep the server alive between programs (30 s after its last client), detached from the
    # caller's output and from the lock (a server that inherited the lock's descriptor would
    # hold it for as long as it lives).
    setsid wineserver -p30 </dev/null >/dev/null 2>&1 9>&- || true
    printf '%s' "${DISPLAY:-}" >"$marca"
  } 9>"$WINEPREFIX.lock"
}
