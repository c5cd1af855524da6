# shellcheck shell=bash
# Sourced by scripts/run.sh and scripts/soak.sh from the project's root: the preamble and the
# teardown of a run of the Windows program under Wine in a virtual desktop next to the fake
# municipality server, and what happens in between.
#
# Every process started here gets its own session (setsid), so a Ctrl-C in the terminal
# reaches the calling script alone, which then closes the program in order.

# shellcheck source=scripts/comun.sh
source scripts/comun.sh

raiz=$PWD
export ZELVO_CACHE="${ZELVO_CACHE:-$HOME/.cache/zelvo}"
programa=$raiz/build/windows/windows/zelvo-productividad.exe
servidor=$raiz/build/native/apps/agente/core/tests/soporte/servidor_municipal
programa_exe=zelvo-productividad.exe
pid_xvfb=
# Processes of the caller's own that the teardown ends once the server stopped.
acompanantes=()

# --- Preamble and teardown -----------------------------------------------------------------

# preparar_ejecucion NOMBRE PREFIJO COMPILAR [WINDOWS_EXE...]
# With COMPILAR 1, installs what is missing and builds the native fake servers, the program and
# the other Windows executables given (each target is named as its .exe); then checks they are
# all there. Makes the run's folder build/NOMBRE afresh (sets `carpeta`), takes the Wine prefix
# ZELVO_WINEPREFIX, else ~/.cache/zelvo/PREFIJO, and arms the teardown for the script's exit.
preparar_ejecucion() {
  local nombre=$1 prefijo=$2 compilar=$3
  shift 3
  local ejecutables=("$programa" "$@") objetivos=() f
  for f in "${ejecutables[@]}"; do
    objetivos+=("$(basename "$f" .exe)")
  done
  [[ $compilar == 0 ]] || bash scripts/compilar-programa.sh "${objetivos[@]}"
  for f in "${ejecutables[@]}" "$servidor"; do
    [[ -x $f ]] || { echo "$f is missing: run without --sin-compilar first" >&2; exit 1; }
  done
  export WINEPREFIX="${ZELVO_WINEPREFIX:-$ZELVO_CACHE/$prefijo}"
  usar_wine
  carpeta=$raiz/build/$nombre
  rm -rf "$carpeta"
  mkdir -p "$carpeta"
  trap terminar_ejecucion EXIT
  trap 'exit 130' INT TERM
}

# The prefix started afresh for this display (made the first time, about 10 s), with none of
# the program's data, so that the program starts unlinked.
preparar_wine() {
  # A Wine server of an earlier run may be tied to a display that is gone.
  detener_wineserver
  [[ -f $WINEPREFIX/system.reg ]] || echo "preparing the Wine prefix $WINEPREFIX (once)"
  preparar_prefijo
  borrar_estado_programa
}

# On the script's exit: closes the program through its quit path, stops Wine, the server, the
# caller's `acompanantes` and the X server, then checks with ps that nothing of the run is left.
terminar_ejecucion() {
  set +e
  trap - EXIT TERM
  trap '' INT
  if [[ -n $(pid_programa) ]]; then
    if cerrar_programa 20; then
      echo "---- the program ended"
    else
      echo "---- the program did not end within 20 s: Wine is stopped around it" >&2
    fi
  fi
  detener_wine
  # The arrivals of the last cycle are written within a quarter of a second.
  sleep 0.5
  detener_servidor
  local p quedan
  for p in "${acompanantes[@]}"; do
    kill "$p" 2>/dev/null
  done
  detener_xvfb
  quedan=$(restos)
  if [[ -n $quedan ]]; then
    echo "---- still running:"
    echo "$quedan"
  else
    echo "---- no Wine or X process of this run is left (checked with ps)"
  fi
}

# --- The display and the server ------------------------------------------------------------

# An X server of our own on a free display, size like 1024x768x24; exports DISPLAY.
iniciar_xvfb() {
  rm -f "$carpeta/display"
  setsid env -u WINEPREFIX Xvfb -displayfd 5 -screen 0 "$1" -nolisten tcp 5>"$carpeta/display" </dev/null >/dev/null 2>&1 &
  pid_xvfb=$!
  esperar_archivo "$carpeta/display" "$pid_xvfb" Xvfb || return 1
  DISPLAY=":$(tr -d '[:space:]' <"$carpeta/display")"
  export DISPLAY
}

detener_xvfb() {
  [[ -n $pid_xvfb ]] || return 0
  kill "$pid_xvfb" 2>/dev/null || true
  wait "$pid_xvfb" 2>/dev/null || true
}

# servidor_municipal on a free loopback port with the given options, its errors kept in
# servidor.err (and shown if it does not start); sets url_servidor and url_api.
iniciar_servidor_municipal() {
  iniciar_servidor "$carpeta" "$servidor" --puerto 0 "$@" 2>"$carpeta/servidor.err" ||
    { cat "$carpeta/servidor.err" >&2; return 1; }
}

# Whether the server handed the program its token.
vinculado() {
  curl -s "$url_servidor/_pruebas/vinculaciones" | grep -q '"estado":"entregado"'
}

# Starts the program on the desktop linked to municipalidad-demo (the server approves on its
# own), waits up to 60 s for its token and sets pid to its process; exits the script when it
# does not link or is not running.
iniciar_programa_vinculado() {
  local i
  ZELVO_API_URL=$url_api en_escritorio "$programa" --vincular municipalidad-demo
  for ((i = 0; i < 120; i++)); do
    vinculado && break
    sleep 0.5
  done
  vinculado || { echo "the program did not link within 60 s" >&2; exit 1; }
  pid=$(pid_programa)
  [[ -n $pid ]] || { echo "the program is not running" >&2; exit 1; }
}

# --- Wine's processes ----------------------------------------------------------------------

# Every process of this prefix (Wine's own included), by the environment they inherited.
pids_del_prefijo() {
  local d
  for d in /proc/[0-9]*; do
    grep -qxzF "WINEPREFIX=$WINEPREFIX" "$d/environ" 2>/dev/null && echo "${d#/proc/}"
  done
  return 0
}

# pid_de_exe NAME.exe: the Unix process of a Windows program of this prefix (Wine names it by the
# Windows path of its .exe); nothing if there is none.
pid_de_exe() {
  local exe=$1 p primero
  for p in $(pgrep -f -- "$exe" || true); do
    grep -qxzF "WINEPREFIX=$WINEPREFIX" "/proc/$p/environ" 2>/dev/null || continue
    primero=$(head -z -n1 "/proc/$p/cmdline" 2>/dev/null | tr -d '\0')
    if [[ ${primero,,} == *"${exe,,}" ]]; then
      echo "$p"
      return 0
    fi
  done
  return 0
}

pid_programa() { pid_de_exe "$programa_exe"; }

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

# cerrar_ventanas NAME.exe: taskkill without /f, which sends WM_CLOSE to the program's windows.
# taskkill finds windows only on its own desktop, so it runs in the virtual desktop too.
cerrar_ventanas() {
  "$wine" explorer /desktop=zelvo,1024x768 taskkill /im "$1" </dev/null >/dev/null 2>&1 || true
}

# Closes the program as its tray's "Salir" does: WM_CLOSE to its windows, the main window's
# WM_DESTROY stops the agent, whose last cycle reaches the server. Waits up to `$1` seconds
# (default 20) for the process to end; false if it is still there.
cerrar_programa() {
  local plazo=${1:-20} i
  [[ -n $(pid_programa) ]] || return 0
  cerrar_ventanas "$programa_exe"
  for ((i = 0; i < plazo * 10; i++)); do
    [[ -n $(pid_programa) ]] || return 0
    sleep 0.1
  done
  return 1
}

# Ends every process of the prefix (the virtual desktop, Wine's services, the Wine server).
detener_wine() {
  detener_wineserver
  local i
  for ((i = 0; i < 50; i++)); do
    [[ -n $(pids_del_prefijo) ]] || return 0
    sleep 0.1
  done
}

# What is left of ours: processes of the prefix, our X server and the caller's `acompanantes`,
# as `ps` lines.
restos() {
  local pids p
  mapfile -t pids < <(pids_del_prefijo)
  for p in "$pid_xvfb" "$pid_servidor" "${acompanantes[@]}"; do
    if [[ -n $p ]] && kill -0 "$p" 2>/dev/null; then
      pids+=("$p")
    fi
  done
  if [[ ${#pids[@]} -gt 0 ]]; then
    ps -o pid=,comm=,args= -p "$(IFS=,; echo "${pids[*]}")"
  fi
  return 0
}

# Windows path of a Unix file, through Wine's Z: drive.
ruta_windows() {
  local ruta
  ruta=$(realpath "$1")
  echo "Z:${ruta//\//\\}"
}
