#!/usr/bin/env bash
# Runs each libFuzzer target of the core for a short while (preset fuzz: clang, ASan, UBSan).
#   scripts/fuzz.sh [seconds per target, default 20] [target ...]   targets: evento politica fecha
# The kept inputs in apps/agente/core/fuzz/regresiones/<target>/ seed each run; new inputs go to
# a temporary corpus. A crashing input is copied into regresiones/<target>/, where it replays in
# every test run from then on, and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
segundos="${1:-20}"
[ $# -gt 0 ] && shift
objetivos=("$@")
[ ${#objetivos[@]} -eq 0 ] && objetivos=(evento politica fecha)

bash scripts/install-packages.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${objetivos[@]/#/fuzz_}"

trabajo="$(mktemp -d)"
trap 'rm -rf "$trabajo"' EXIT
fallidos=()
for objetivo in "${objetivos[@]}"; do
  regresiones="apps/agente/core/fuzz/regresiones/$objetivo"
  mkdir -p "$trabajo/$objetivo/corpus" "$trabajo/$objetivo/artefactos" "$regresiones"
  registro="$trabajo/$objetivo/registro"
  printf '==== %s (%ss)\n' "$objetivo" "$segundos"
  if build/fuzz/apps/agente/core/fuzz/fuzz_"$objetivo" -max_total_time="$segundos" -print_final_stats=1 \
      -artifact_prefix="$trabajo/$objetivo/artefactos/" "$trabajo/$objetivo/corpus" "$regresiones" \
      >"$registro" 2>&1; then
    grep -E '^(#[0-9]+[[:space:]]+DONE|Done|stat::number_of_executed_units)' "$registro" || tail -n 3 "$registro"
  else
    tail -n 60 "$registro"
    for artefacto in "$trabajo/$objetivo/artefactos"/*; do
      [ -f "$artefacto" ] || continue
      cp "$artefacto" "$regresiones/"
      echo "kept $regresiones/$(basename "$artefacto")"
    done
    fallidos+=("$objetivo")
  fi
done

if [ ${#fallidos[@]} -gt 0 ]; then
  echo "crashes in: ${fallidos[*]}"
  exit 1
fi
