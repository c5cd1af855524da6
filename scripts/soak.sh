#!/usr/bin/env bash
# The program under Wine for a long while against the fake municipality server with faults
# injected at random, and what it cost.
#
# Usage: scripts/soak.sh [minutes] [--sin-compilar]
#   minutes           how long it records (default 30)
#   --sin-compilar    skip installing and building (after a first run)
#
# On an X server of its own: the program linked with --vincular (its status window then closed,
# as the employee would), a helper window of ours in the foreground whose title changes every
# 7 s, mouse input with a quiet spell of 90 s every ten minutes (idle periods: the served policy
# counts idleness after 60 s), a lock and unlock every twelve minutes, and a capture every
# minute. Every 15 to 45 s, once something got through
# since the last fault, one fault replaces the last on the server, for a random endpoint: 500,
# 502, 503, 429 (1 to 3 times), a connection closed unanswered, or an answer delayed by 2 to
# 12 s (now and then by 35 s, past the client's 30 s wait: the server applied the batch, the
# agent sends it again, and the server reports duplicates), or a body sent slowly over 2 to
# 10 s. No revocation.
#
# Every 30 s it samples the program's process (memory, CPU, context switches; its GDI and USER
# objects through a probe under Wine) and the queue file. At the end the faults stop, the queue
# drains, a minute with a steady foreground window measures the program at rest, and the
# program is closed through its quit path. Then it prints the events the agent queued (its
# queue file's sequence) against those the server received, duplicates included, and the
# figures over time. Everything stays in build/soak/ (informe.txt is the report).
#
# Its own Wine prefix: ZELVO_WINEPREFIX, else ~/.cache/zelvo/wineprefix-soak.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/entorno-programa.sh
source scripts/entorno-programa.sh

minutos=30
compilar=1
for a in "$@"; do
  case $a in
    --sin-compilar) compilar=0 ;;
    *[!0-9]* | '') mostrar_uso ;;
    *) minutos=$a ;;
  esac
done

sonda=$raiz/build/windows/windows/bench/sonda_programa.exe
ayudante=$raiz/build/windows/windows/tests/ayudante_traducciones.exe
preparar_ejecucion soak wineprefix-soak "$compilar" "$sonda" "$ayudante"
# The helper under the name the events will carry; its version resource names it.
cp "$ayudante" "$carpeta/Editor.exe"
informe=$carpeta/informe.txt
muestras=$carpeta/muestras.tsv
datos="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Zelvo Productividad"
cola="$datos/cola.sqlite3"
semilla=${ZELVO_SOAK_SEMILLA:-$$}
RANDOM=$semilla

resumen() { curl -s "$url_servidor/_pruebas/resumen"; }
json_num() { grep -o "\"$1\":[0-9]*" | head -1 | cut -d: -f2; }

iniciar_xvfb 1024x768x24
cat >"$carpeta/politica.json" <<'JSON'
{"registrarTitulos": true, "inactividadUmbralSeg": 60,
 "capturas": {"habilitadas": true, "intervaloMin": 1, "soloEnJornada": false, "calidad": 0.6, "escala": 0.5}}
JSON
iniciar_servidor_municipal --aprobar-tras-ms 1000 --politica "$carpeta/politica.json" \
  --llegadas "$carpeta/llegadas.txt"
echo "soak: $minutos min, seed $semilla, server $url_api, display $DISPLAY, prefix $WINEPREFIX"
preparar_wine

iniciar_programa_vinculado
# The employee closes the status window that linking opened (it shows once the token is
# stored, just after the server handed it out): the program lives in the tray.
sleep 3
en_escritorio "$(ruta_windows "$sonda")" cerrar-paneles
en_escritorio "$(ruta_windows "$carpeta/Editor.exe")" --titulo "Informe mensual" --cambiar-titulo-ms 7000

# --- What is sampled -------------------------------------------------------------------------

reloj_hz=$(getconf CLK_TCK)
# utime+stime of a process in seconds.
cpu_de() { awk -v hz="$reloj_hz" '{ sub(/.*\) /, ""); print ($12 + $13) / hz }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# Context switches (voluntary + involuntary) of every thread of a process.
cambios_de() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
hilos_de() { find "/proc/$1/task" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }
tamano_de() { stat -c %s "$1" 2>/dev/null || echo 0; }
objetos_gui() {
  local linea
  linea=$("$wine" "$sonda" recursos 2>/dev/null | tr -d '\r')
  echo "$linea" | awk '{ print $4, $6, $8 }'
}
# Each thread of the program: name, CPU s, context switches.
hilos_programa() {
  local t
  for t in /proc/"$pid"/task/*; do
    printf '%s\t%s\t%s\t%s\n' "${t##*/}" "$(cat "$t/comm")" \
      "$(awk -v hz="$reloj_hz" '{ sub(/.*\) /, ""); print ($12 + $13) / hz }' "$t/stat")" \
      "$(awk '/ctxt_switches/ { n += $2 } END { print n }' "$t/status")"
  done
}
# CPU of the prefix's other processes (Wine's own: wineserver, the desktop, services), by name.
cpu_wine() {
  local p nombre
  for p in $(pids_del_prefijo); do
    [[ $p == "$pid" || $p == "$pid_ayudante" ]] && continue
    nombre=$(head -z -n1 "/proc/$p/cmdline" 2>/dev/null | tr -d '\0' | sed 's/.*[\\/]//')
    [[ $nombre == Editor.exe ]] && continue  # the helper window: ours, not Wine's
    echo "$p ${nombre:-?} $(cpu_de "$p")"
  done
}

pid_ayudante=
for ((i = 0; i < 50; i++)); do
  pid_ayudante=$(pid_de_exe Editor.exe)
  [[ -n $pid_ayudante ]] && break
  sleep 0.2
done
# What the desktop looks like while recording, for a person to check.
sleep 2
import -window root "$carpeta/escritorio.png" 2>/dev/null || true

printf 'min\trss_kb\thilos\tcpu_s\tcambios\tcola_bytes\twal_bytes\tgdi\tuser\thandles\teventos_servidor\tduplicados\n' >"$muestras"
muestrear() {
  local gui r
  read -r -a gui <<<"$(objetos_gui)"
  [[ ${#gui[@]} -eq 3 ]] || gui=(- - -)
  r=$(resumen)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' \
    "$(awk -v s=$((SECONDS - t0)) 'BEGIN { printf "%.1f", s / 60 }')" "$(rss_kb "$pid")" "$(hilos_de "$pid")" \
    "$(cpu_de "$pid")" "$(cambios_de "$pid")" "$(tamano_de "$cola")" "$(tamano_de "$cola-wal")" "${gui[@]}" \
    "$(echo "$r" | json_num eventos)" "$(echo "$r" | json_num duplicados)" >>"$muestras"
}

falla_al_azar() {
  local rutas=(eventos eventos latido capturas politica '*')
  local ruta=${rutas[RANDOM % ${#rutas[@]}]}
  local cuerpo
  case $((RANDOM % 12)) in
    0 | 1) cuerpo="{\"ruta\":\"$ruta\",\"tipo\":\"error\",\"estado\":$((RANDOM % 2 ? 500 : 502)),\"veces\":$((1 + RANDOM % 3))}" ;;
    2 | 3) cuerpo="{\"ruta\":\"$ruta\",\"tipo\":\"error\",\"estado\":503,\"codigo\":\"MANTENIMIENTO\",\"veces\":$((1 + RANDOM % 3))}" ;;
    4) cuerpo="{\"ruta\":\"$ruta\",\"tipo\":\"error\",\"estado\":429,\"codigo\":\"DEMASIADAS_SOLICITUDES\"}" ;;
    5 | 6) cuerpo="{\"ruta\":\"$ruta\",\"tipo\":\"cierre\",\"veces\":$((1 + RANDOM % 2))}" ;;
    7 | 8) cuerpo="{\"ruta\":\"$ruta\",\"tipo\":\"lenta\",\"retrasoMs\":$((2000 + RANDOM % 10000))}" ;;
    9) cuerpo="{\"ruta\":\"eventos\",\"tipo\":\"lenta\",\"retrasoMs\":35000}" ;;
    10 | 11) cuerpo="{\"ruta\":\"$ruta\",\"tipo\":\"goteo\",\"retrasoMs\":$((2000 + RANDOM % 8000))}" ;;
  esac
  # One fault at a time: what the last one left unused (an endpoint not called since) goes, so
  # that faults never pile up into an outage.
  curl -s -o /dev/null -X POST "$url_servidor/_pruebas/fallas" -d '{"olvidar":true}'
  curl -s -o /dev/null -X POST "$url_servidor/_pruebas/fallas" -d "$cuerpo"
  printf '%s\t%s\n' "$(date +%T)" "$cuerpo" >>"$carpeta/fallas.txt"
  fallas=$((fallas + 1))
}

# --- The run ---------------------------------------------------------------------------------

t0=$SECONDS
cpu0=$(cpu_de "$pid")
cambios0=$(cambios_de "$pid")
cpu_wine >"$carpeta/wine-inicio.txt"
hilos_programa >"$carpeta/hilos-inicio.txt"
fallas=0
llegado_en_falla=-1
proxima_falla=$((t0 + 15 + RANDOM % 30))
proxima_entrada=$t0
proxima_muestra=$t0
bloqueado=0
fin=$((t0 + minutos * 60))
while ((SECONDS < fin)); do
  ahora=$SECONDS
  transcurrido=$((ahora - t0))
  if ((ahora >= proxima_muestra)); then
    muestrear
    proxima_muestra=$((proxima_muestra + 30))
  fi
  # A new fault only after an exchange got through since the last one: faults coming faster
  # than the agent's backoff lets it try would make one long outage.
  if ((ahora >= proxima_falla)); then
    llegado=$(resumen | awk -F'[:,}]' '{ for (i = 1; i < NF; i++) if ($i ~ /"(eventos|latidos|capturas)"$/) n += $(i + 1) } END { print n + 0 }')
    if [[ $llegado != "$llegado_en_falla" ]]; then
      falla_al_azar
      llegado_en_falla=$llegado
      proxima_falla=$((ahora + 15 + RANDOM % 30))
    else
      proxima_falla=$((ahora + 5))
    fi
  fi
  # Input except in the first 90 s of every ten minutes from minute 5 on.
  if ((ahora >= proxima_entrada)); then
    fase=$(((transcurrido - 300) % 600))
    if ((transcurrido < 300 || fase >= 90)); then
      xdotool mousemove $((100 + RANDOM % 800)) $((100 + RANDOM % 500)) 2>/dev/null || true
    fi
    proxima_entrada=$((ahora + 3 + RANDOM % 10))
  fi
  # Locked for 20 s at minute 8 of every twelve.
  fase_bloqueo=$((transcurrido % 720))
  if ((bloqueado == 0 && fase_bloqueo >= 480 && fase_bloqueo < 500)); then
    en_escritorio "$(ruta_windows "$sonda")" sesion bloqueo
    bloqueado=1
  elif ((bloqueado == 1 && fase_bloqueo >= 500)); then
    en_escritorio "$(ruta_windows "$sonda")" sesion desbloqueo
    bloqueado=0
  fi
  sleep 1
done
((bloqueado == 0)) || en_escritorio "$(ruta_windows "$sonda")" sesion desbloqueo
t_grabacion=$((SECONDS - t0))
cpu_grabacion=$(awk -v a="$cpu0" -v b="$(cpu_de "$pid")" 'BEGIN { print b - a }')
cambios_grabacion=$(($(cambios_de "$pid") - cambios0))
cpu_wine >"$carpeta/wine-fin.txt"
hilos_programa >"$carpeta/hilos-fin.txt"
muestrear

# --- Drain, then a minute at rest --------------------------------------------------------------

curl -s -o /dev/null -X POST "$url_servidor/_pruebas/fallas" -d '{"olvidar":true}'
echo "faults stopped after $fallas; waiting for the queue to drain (backoff up to 5 min)"
t_drenaje=$SECONDS
ultimo_total=-1
while ((SECONDS - t_drenaje < 480)); do
  total=$(resumen | json_num eventos)
  pendientes=$(curl -s "$url_servidor/_pruebas/latidos" | grep -o '"pendientesEnCola":[0-9]*' | tail -1 | cut -d: -f2)
  # Drained: the last heartbeat saw an empty queue and nothing arrived for 20 s.
  if [[ ${pendientes:-1} == 0 && $total == "$ultimo_total" ]]; then break; fi
  ultimo_total=$total
  sleep 20
done
t_drenaje=$((SECONDS - t_drenaje))

# At rest: the helper goes, a steady window stays in front, no input, no faults.
cerrar_ventanas Editor.exe
en_escritorio "$(ruta_windows "$carpeta/Editor.exe")" --titulo "Informe quieto"
sleep 5
pid_ayudante=$(pid_de_exe Editor.exe)
cpu_reposo0=$(cpu_de "$pid")
cambios_reposo0=$(cambios_de "$pid")
hilos_programa >"$carpeta/hilos-reposo-inicio.txt"
cpu_wine >"$carpeta/wine-reposo-inicio.txt"
sleep 60
cpu_reposo=$(awk -v a="$cpu_reposo0" -v b="$(cpu_de "$pid")" 'BEGIN { print b - a }')
cambios_reposo=$(($(cambios_de "$pid") - cambios_reposo0))
hilos_programa >"$carpeta/hilos-reposo-fin.txt"
cpu_wine >"$carpeta/wine-reposo-fin.txt"
muestrear

# --- Quit through the normal path, then count --------------------------------------------------

antes_de_cerrar=$(resumen | json_num eventos)
cerrar_programa 30 || echo "the program did not end within 30 s" >&2
sleep 1
final=$(resumen)
curl -s "$url_servidor/_pruebas/eventos" >"$carpeta/eventos.json"
curl -s "$url_servidor/_pruebas/capturas" >"$carpeta/capturas.json"
detener_wine
cp "$cola" "$carpeta/cola.sqlite3" 2>/dev/null || true
[[ -f "$cola-wal" ]] && cp "$cola-wal" "$carpeta/cola.sqlite3-wal"
producidos=$(sqlite3 "$carpeta/cola.sqlite3" "SELECT seq FROM sqlite_sequence WHERE name='eventos'" 2>/dev/null || echo '?')
en_cola=$(sqlite3 "$carpeta/cola.sqlite3" "SELECT COUNT(*) FROM eventos" 2>/dev/null || echo '?')
capturas_en_cola=$(sqlite3 "$carpeta/cola.sqlite3" "SELECT COUNT(*) FROM capturas" 2>/dev/null || echo '?')
recibidos=$(echo "$final" | json_num eventos)
duplicados=$(echo "$final" | json_num duplicados)
por_tipo() { grep -o "\"tipo\":\"$1\"" "$carpeta/eventos.json" | wc -l; }
# Each event appears in the list with its own "tipo" and again inside "evento": halve.
uso=$(($(por_tipo uso_app) / 2))
inactividad=$(($(por_tipo inactividad) / 2))
sesion=$(($(por_tipo sesion) / 2))
capturas=$(echo "$final" | json_num capturas)
latidos=$(echo "$final" | json_num latidos)
ids_unicos=$(grep -o '"id":"[0-9A-Z]*","tipo"' "$carpeta/eventos.json" | sort -u | wc -l)

bytes_ruta() { echo "$final" | grep -o "\"$1\":{\"bytes\":[0-9]*,\"solicitudes\":[0-9]*}" | head -1 || true; }
# The report reads what may be missing (a route never called): no step may end it.
set +e
{
  echo "Soak of the Windows program under Wine: $minutos min of recording (seed $semilla), $(date -u +%FT%TZ)"
  echo
  echo "Faults injected: $fallas (list: build/soak/fallas.txt); drain after the faults: ${t_drenaje} s"
  echo
  echo "Events"
  printf '  %-52s %s\n' "queued by the agent (queue sequence)" "$producidos"
  printf '  %-52s %s\n' "still in the queue after the quit" "$en_cola"
  printf '  %-52s %s\n' "received by the server (distinct ids)" "$recibidos ($ids_unicos ids in its list)"
  printf '  %-52s %s\n' "  uso_app / inactividad / sesion" "$uso / $inactividad / $sesion"
  printf '  %-52s %s\n' "arrived again (duplicates reported by the server)" "$duplicados"
  printf '  %-52s %s\n' "received in the last cycle (after WM_CLOSE)" "$((recibidos - antes_de_cerrar))"
  if [[ $producidos =~ ^[0-9]+$ && $en_cola =~ ^[0-9]+$ ]]; then
    if ((producidos == recibidos + en_cola)); then
      echo "  none lost: queued = received + still queued"
    else
      echo "  MISMATCH: queued $producidos != received $recibidos + still queued $en_cola"
    fi
  fi
  echo
  echo "Captures received: $capturas (still queued: $capturas_en_cola); heartbeats received: $latidos"
  echo
  echo "Requests the agent sent (bytes: request line, headers, body)"
  for r in enrolamiento token politica latido eventos capturas; do
    linea=$(bytes_ruta "$r")
    [[ -n $linea ]] || continue
    b=$(echo "$linea" | grep -o '"bytes":[0-9]*' | cut -d: -f2)
    n=$(echo "$linea" | grep -o '"solicitudes":[0-9]*' | cut -d: -f2)
    printf '  %-14s %6s requests %12s bytes\n' "$r" "$n" "$b"
  done
  total_bytes=$(echo "$final" | grep -o '"bytes":[0-9]*' | cut -d: -f2 | awk '{ n += $1 } END { print n + 0 }')
  sin_capturas=$((total_bytes - $(bytes_ruta capturas | grep -o '"bytes":[0-9]*' | cut -d: -f2)))
  awk -v b="$total_bytes" -v s="$sin_capturas" -v t="$((t_grabacion + t_drenaje + 65))" 'BEGIN {
    printf "  per hour: %.0f KB in all, %.0f KB without the captures\n", b / t * 3600 / 1024, s / t * 3600 / 1024 }'
  echo
  echo "The program over time (every 30 s; build/soak/muestras.tsv); the queue file cola.sqlite3 and its WAL"
  # Wine's GetGuiResources and GetProcessHandleCount give 0: the columns only when they say more.
  con_gui=$(awk -F'\t' 'NR > 1 && $8 + $9 + $10 > 0 { print 1; exit }' "$muestras")
  awk -F'\t' -v gui="${con_gui:-0}" '
    function fila(a, b, c, d, e, f, g, h, i, j, k) {
      printf "  %6s %8s %7s %8s %9s %9s", a, b, c, d, e, f
      if (gui) printf " %5s %5s %8s", g, h, i
      printf " %8s %6s\n", j, k }
    NR == 1 { fila("min", "RSS MB", "threads", "CPU s", "db KB", "WAL KB", "GDI", "USER", "handles", "events", "dupl."); next }
    { fila($1, sprintf("%.1f", $2 / 1024), $3, sprintf("%.2f", $4), sprintf("%.1f", $6 / 1024), sprintf("%.1f", $7 / 1024), $8, $9, $10, $11, $12) }' "$muestras"
  [[ -n $con_gui ]] || echo "  (GDI and USER objects: not reported, Wine's GetGuiResources gives 0; memory stands for them)"
  echo
  echo "CPU (the program's process: its threads and Wine's code running in them)"
  awk -v c="$cpu_grabacion" -v t="$t_grabacion" -v w="$cambios_grabacion" 'BEGIN {
    printf "  recording with faults: %.2f s in %d s = %.2f s per hour; %.1f context switches/s\n", c, t, c / t * 3600, w / t }'
  awk -v c="$cpu_reposo" -v w="$cambios_reposo" 'BEGIN {
    printf "  at rest (steady window, no input, no faults, 60 s): %.2f s per hour; %.1f context switches/s\n", c / 60 * 3600, w / 60 }'
  echo "  by thread (CPU s per hour and context switches per second; recording | at rest):"
  join -t$'\t' <(sort "$carpeta/hilos-inicio.txt") <(sort "$carpeta/hilos-fin.txt") >"$carpeta/hilos-grabacion.txt"
  join -t$'\t' <(sort "$carpeta/hilos-reposo-inicio.txt") <(sort "$carpeta/hilos-reposo-fin.txt") >"$carpeta/hilos-reposo.txt"
  join -t$'\t' -a1 -a2 -e 0 -o 0,1.2,1.3,1.4,1.6,1.7,2.2,2.3,2.4,2.6,2.7 "$carpeta/hilos-grabacion.txt" "$carpeta/hilos-reposo.txt" |
    awk -F'\t' -v t="$t_grabacion" '{ n = $2 != "0" ? $2 : $7
      printf "    %-18s %8.2f s/h %7.1f /s | %8.2f s/h %7.1f /s\n", n, ($5 - $3) / t * 3600, ($6 - $4) / t, ($10 - $8) * 60, ($11 - $9) / 60 }'
  echo "  Wine's own processes (CPU s per hour; recording, with the soak's probes | at rest):"
  join <(sort "$carpeta/wine-inicio.txt") <(sort "$carpeta/wine-fin.txt") | awk '{ print $1, $2, $5 - $3 }' | sort >"$carpeta/wine-grabacion.txt"
  join <(sort "$carpeta/wine-reposo-inicio.txt") <(sort "$carpeta/wine-reposo-fin.txt") | awk '{ print $1, $5 - $3 }' | sort >"$carpeta/wine-reposo.txt"
  join -a1 -e 0 -o 0,1.2,1.3,2.2 "$carpeta/wine-grabacion.txt" "$carpeta/wine-reposo.txt" |
    awk -v t="$t_grabacion" '{ if ($3 + $4 > 0.005) printf "    %-28s %8.2f | %8.2f\n", $2, $3 / t * 3600, $4 * 60 }'
} | tee "$informe"
