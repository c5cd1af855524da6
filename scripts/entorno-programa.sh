# Sourced by scripts/run.sh and scripts/soak.sh: running the Windows program under Wine in a
# virtual desktop next to the fake municipality server, and leaving no process behind.
#
# The caller sets `carpeta` (a scratch folder of its own) and exports WINEPREFIX before calling
# these. Every process started here gets its own session (setsid), so a Ctrl-C in the terminal
# reaches the calling script alone, which then closes the program in order.

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
programa_exe=zelvo-productividad.exe
pid_xvfb=
pid_servidor=
fd_servidor=

# An X server of our own on a free display, size like 1024x768x24; exports DISPLAY.
iniciar_xvfb() {
  rm -f "$carpeta/display"
  setsid env -u WINEPREFIX Xvfb -displayfd 5 -screen 0 "$1" -nolisten tcp 5>"$carpeta/display" </dev/null >/dev/null 2>&1 &
  pid_xvfb=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -s $carpeta/display ]] && break
    kill -0 "$pid_xvfb" 2>/dev/null || { echo "Xvfb did not start" >&2; return 1; }
    sleep 0.1
  done
  [[ -s $carpeta/display ]] || { echo "Xvfb was not ready within 10 s" >&2; return 1; }
  export DISPLAY=":$(tr -d '[:space:]' <"$carpeta/display")"
}

# servidor_municipal on a free loopback port with the given options; sets url_servidor and
# url_api. It also ends when its standard input (a FIFO only this shell writes) closes.
iniciar_servidor() {
  local binario=$1
  shift
  rm -f "$carpeta/puerto" "$carpeta/entrada-servidor"
  mkfifo "$carpeta/entrada-servidor"
  exec {fd_servidor}<>"$carpeta/entrada-servidor"
  setsid env -u WINEPREFIX "$binario" --puerto 0 --dir "$carpeta" "$@" <"$carpeta/entrada-servidor" >/dev/null \
    2>"$carpeta/servidor.err" &
  pid_servidor=$!
  local i
  for ((i = 0; i < 200; i++)); do
    [[ -s $carpeta/puerto ]] && break
    kill -0 "$pid_servidor" 2>/dev/null || { cat "$carpeta/servidor.err" >&2; return 1; }
    sleep 0.05
  done
  [[ -s $carpeta/puerto ]] || { echo "the fake municipality server was not ready within 10 s" >&2; return 1; }
  url_servidor="http://127.0.0.1:$(tr -d '[:space:]' <"$carpeta/puerto")"
  url_api="$url_servidor/api/v1"
}

detener_servidor() {
  [[ -n $pid_servidor ]] || return 0
  kill "$pid_servidor" 2>/dev/null || true
  wait "$pid_servidor" 2>/dev/null || true
  [[ -n $fd_servidor ]] && exec {fd_servidor}>&-
  pid_servidor=
  fd_servidor=
}

detener_xvfb() {
  [[ -n $pid_xvfb ]] || return 0
  kill "$pid_xvfb" 2>/dev/null || true
  wait "$pid_xvfb" 2>/dev/null || true
}

# A new prefix once (about 10 s), with the display the programs will use.
preparar_prefijo() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  # A Wine server started for another display (or none) keeps it: start afresh.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "preparing the Wine prefix $WINEPREFIX (once)"
    "$wine" wineboot --init </dev/null >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1 || true
  fi
}

# Every process of this prefix (Wine's own included), by the environment they inherited.
pids_del_prefijo() {
  local d
  for d in /proc/[0-9]*; do
    grep -qxzF "WINEPREFIX=$WINEPREFIX" "$d/environ" 2>/dev/null && echo "${d#/proc/}"
  done
  return 0
}

# The Unix process of the program itself (Wine names it by the Windows path of its .exe), in
# this prefix.
pid_programa() {
  local p primero
  for p in $(pgrep -f -- "$programa_exe" || true); do
    grep -qxzF "WINEPREFIX=$WINEPREFIX" "/proc/$p/environ" 2>/dev/null || continue
    primero=$(head -z -n1 "/proc/$p/cmdline" 2>/dev/null | tr -d '\0')
    if [[ ${primero,,} == *"$programa_exe" ]]; then
      echo "$p"
      return 0
    fi
  done
  return 0
}

# The program's own data in the prefix: the folder under LOCALAPPDATA, the credential and the
# settings key, so that it starts unlinked (a new fake server knows no earlier token).
borrar_estado_programa() {
  "$wine" reg delete 'HKCU\Software\Wine\Credential Manager\Generic: com.veltranehq.ZelvoProductividad' /f \
    </dev/null >/dev/null 2>&1 || true
  "$wine" reg delete 'HKCU\Software\Veltrane\ZelvoProductividad' /f </dev/null >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Zelvo Productividad"
}

# Runs a Windows program in the Wine virtual desktop "zelvo" (made by the first one), in the
# background; the environment passes through to it.
en_escritorio() {
  setsid "$wine" explorer /desktop=zelvo,1024x768 "$@" </dev/null >/dev/null 2>&1 &
}

# Closes the program as its tray's "Salir" does: taskkill without /f sends WM_CLOSE to its
# windows, the main window's WM_DESTROY stops the agent, whose last cycle reaches the server.
# taskkill finds windows only on its own desktop, so it runs in the virtual desktop too.
# Waits up to `$1` seconds (default 20) for the process to end; false if it is still there.
cerrar_programa() {
  local plazo=${1:-20} i
  [[ -n $(pid_programa) ]] || return 0
  "$wine" explorer /desktop=zelvo,1024x768 taskkill /im "$programa_exe" </dev/null >/dev/null 2>&1 || true
  for ((i = 0; i < plazo * 10; i++)); do
    [[ -n $(pid_programa) ]] || return 0
    sleep 0.1
  done
  return 1
}

# Ends every process of the prefix (the virtual desktop, Wine's services, the Wine server).
detener_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  local i
  for ((i = 0; i < 50; i++)); do
    [[ -n $(pids_del_prefijo) ]] || return 0
    sleep 0.1
  done
}

# What is left of ours: processes of the prefix and our X server, as `ps` lines.
restos() {
  local pids
  pids=$(pids_del_prefijo)
  [[ -n $pid_xvfb ]] && kill -0 "$pid_xvfb" 2>/dev/null && pids="$pids $pid_xvfb"
  [[ -n $pid_servidor ]] && kill -0 "$pid_servidor" 2>/dev/null && pids="$pids $pid_servidor"
  pids=$(echo $pids | tr ' ' ',')
  [[ -n $pids ]] && ps -o pid=,comm=,args= -p "$pids"
  return 0
}

# Windows path of a Unix file, through Wine's Z: drive.
ruta_windows() {
  local ruta
  ruta=$(realpath "$1")
  echo "Z:${ruta//\//\\}"
}
