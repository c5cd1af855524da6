#!/usr/bin/env bash
# What the program costs in CPU under Wine, against a bare tray program with the same timers.
#
# Usage: scripts/bench-cpu.sh [rounds] [seconds] [--sin-compilar]
#   rounds            measuring rounds (default 3); each measures the status window open, then
#                     closed
#   seconds           length of each measurement (default 60)
#   --sin-compilar    skip installing and building (after a first run)
#   ZELVO_BENCH_PROGRAMA=path/zelvo-productividad.exe   measure that build of the program instead
#                     of this tree's (an earlier one, kept aside, to compare)
#
# On an X server of its own: the program linked with --vincular against the fake municipality
# server (titles recorded, no captures), a helper window of ours in front whose title changes
# every 10 s, and the bare tray program (build/windows/windows/bench/bandeja_desnuda.exe: a
# hidden window, a tray icon, the program's four timers doing nothing). Both run all the time and
# are measured over the same seconds, so that whatever else the shared machine does weighs on
# both alike. Each round measures the program with its status window open and then closed.
#
# CPU is read from /proc, not from the wall clock: each process's time on a CPU in ns (the sum of
# its threads' schedstat) and its UI thread's own (the process's first thread, which runs
# wmain under Wine), with the UI thread's context switches. It prints every measurement and,
# per state of the window, the ratios program / bare over the rounds' sums and their spread.
# Everything stays in build/bench-cpu/ (informe.txt is the report).
#
# Its own Wine prefix: ZELVO_WINEPREFIX, else ~/.cache/zelvo/wineprefix-bench-cpu.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/entorno-programa.sh
source scripts/entorno-programa.sh

rondas=3
segundos=60
compilar=1
posicionales=0
for a in "$@"; do
  case $a in
    --sin-compilar) compilar=0 ;;
    *[!0-9]* | '' | 0) mostrar_uso ;;
    *)
      if ((posicionales == 0)); then rondas=$a; else segundos=$a; fi
      posicionales=$((posicionales + 1))
      ;;
  esac
done
((posicionales <= 2)) || mostrar_uso

sonda=$raiz/build/windows/windows/bench/sonda_programa.exe
desnuda=$raiz/build/windows/windows/bench/bandeja_desnuda.exe
ayudante=$raiz/build/windows/windows/tests/ayudante_traducciones.exe
preparar_ejecucion bench-cpu wineprefix-bench-cpu "$compilar" "$sonda" "$desnuda" "$ayudante"
if [[ -n ${ZELVO_BENCH_PROGRAMA:-} ]]; then
  # Under the program's own file name, which is how its process is found. The build's DLLs, if
  # any, are the same for both.
  cp "$ZELVO_BENCH_PROGRAMA" "$carpeta/$programa_exe"
  programa=$carpeta/$programa_exe
fi
cp "$ayudante" "$carpeta/Editor.exe"
# Copies of the tools: a build while the run goes on leaves them alone.
cp "$sonda" "$desnuda" "$carpeta/"
sonda=$carpeta/$(basename "$sonda")
desnuda=$carpeta/$(basename "$desnuda")
informe=$carpeta/informe.txt

iniciar_xvfb 1024x768x24
cat >"$carpeta/politica.json" <<'JSON'
{"registrarTitulos": true, "capturas": {"habilitadas": false}}
JSON
iniciar_servidor_municipal --aprobar-tras-ms 1000 --politica "$carpeta/politica.json"
preparar_wine

iniciar_programa_vinculado
en_escritorio "$(ruta_windows "$desnuda")"
en_escritorio "$(ruta_windows "$carpeta/Editor.exe")" --titulo "Informe mensual" --cambiar-titulo-ms 10000
pid_desnuda=
for ((i = 0; i < 100; i++)); do
  pid_desnuda=$(pid_de_exe bandeja_desnuda.exe)
  [[ -n $pid_desnuda && -n $(pid_de_exe Editor.exe) ]] && break
  sleep 0.2
done
[[ -n $pid_desnuda ]] || { echo "the bare tray program is not running" >&2; exit 1; }

# --- What is read --------------------------------------------------------------------------

# ns on a CPU of every live thread of a process.
ns_proceso() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f\n", n }'; }
# ns on a CPU of the process's UI thread, and its context switches.
ns_ui() { awk '{ print $1 }' "/proc/$1/task/$1/schedstat" 2>/dev/null || echo 0; }
cambios_ui() { awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "/proc/$1/task/$1/status" 2>/dev/null || echo 0; }
lectura() { echo "$(ns_proceso "$1") $(ns_ui "$1") $(cambios_ui "$1")"; }

# The window's state for the next measurement; then the helper takes the front again (it does
# every 10 s) and whatever opening or closing set off settles.
poner_ventana() {
  if [[ $1 == abierta ]]; then
    en_escritorio "$(ruta_windows "$sonda")" mostrar-estado
  else
    en_escritorio "$(ruta_windows "$sonda")" cerrar-paneles
  fi
  sleep 12
}

# --- The run ---------------------------------------------------------------------------------

medidas=$carpeta/medidas.tsv
printf 'ronda\tventana\tprograma_ns\tprograma_ui_ns\tprograma_ui_cambios\tdesnuda_ns\tdesnuda_ui_ns\tdesnuda_ui_cambios\n' >"$medidas"
echo "bench-cpu: $rondas rounds of 2 × $segundos s, server $url_api, display $DISPLAY, prefix $WINEPREFIX"
echo "program: $programa (pid $pid); bare tray program: pid $pid_desnuda"
# The first minute after linking sends the backlog and the first heartbeats: let it pass.
sleep 20
for ((r = 1; r <= rondas; r++)); do
  for ventana in abierta cerrada; do
    poner_ventana "$ventana"
    read -r p0 u0 c0 <<<"$(lectura "$pid")"
    read -r d0 v0 e0 <<<"$(lectura "$pid_desnuda")"
    sleep "$segundos"
    read -r p1 u1 c1 <<<"$(lectura "$pid")"
    read -r d1 v1 e1 <<<"$(lectura "$pid_desnuda")"
    [[ -n $(pid_programa) ]] || { echo "the program ended during the run" >&2; exit 1; }
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$r" "$ventana" $((p1 - p0)) $((u1 - u0)) $((c1 - c0)) \
      $((d1 - d0)) $((v1 - v0)) $((e1 - e0)) | tee -a "$medidas" |
      awk -F'\t' '{ printf "  round %s, window %-7s program %.3f s (UI %.3f s), bare %.3f s (UI %.3f s)\n",
        $1, $2, $3 / 1e9, $4 / 1e9, $6 / 1e9, $7 / 1e9 }'
  done
done

# --- The report ------------------------------------------------------------------------------

{
  echo "CPU of the program against the bare tray program under Wine, $(date -u +%FT%TZ)"
  echo "program: $programa"
  echo "$rondas rounds × $segundos s per state of the status window; a window in front changes its title every 10 s"
  echo
  awk -F'\t' '
    NR == 1 { next }
    { printf "  round %s  window %-8s  program %7.3f s  UI %7.3f s %6d cs   bare %7.3f s  UI %7.3f s %6d cs   ratio %5.2f  UI %5.2f  cs %5.2f\n",
        $1, $2, $3 / 1e9, $4 / 1e9, $5, $6 / 1e9, $7 / 1e9, $8, $3 / $6, $4 / $7, $5 / ($8 ? $8 : 1) }' "$medidas"
  echo
  echo "Ratios program / bare (sums over the rounds; lowest and highest round in brackets):"
  awk -F'\t' '
    NR == 1 { next }
    { v = $2; p[v] += $3; u[v] += $4; c[v] += $5; d[v] += $6; w[v] += $7; e[v] += $8
      rp = $3 / $6; ru = $4 / $7
      if (!(v in minp) || rp < minp[v]) minp[v] = rp; if (!(v in maxp) || rp > maxp[v]) maxp[v] = rp
      if (!(v in minu) || ru < minu[v]) minu[v] = ru; if (!(v in maxu) || ru > maxu[v]) maxu[v] = ru }
    END { split("abierta cerrada", orden, " ")
      for (i = 1; i <= 2; i++) { v = orden[i]; if (!(v in p)) continue
        printf "  window %-8s process %5.2f× [%.2f–%.2f]   UI thread %5.2f× [%.2f–%.2f]   UI context switches %5.2f×\n",
          v, p[v] / d[v], minp[v], maxp[v], u[v] / w[v], minu[v], maxu[v], c[v] / (e[v] ? e[v] : 1) } }' "$medidas"
} | tee "$informe"
