#!/usr/bin/env bash
# Installs what is missing, builds and runs every test of the project.
#
# Usage: scripts/test.sh [native|asan|tsan|release|windows]
#   (nothing)   everything: format, native, sanitizers, Release, fuzzing, Windows under Wine
#   native      one target only (also: asan, tsan, release, windows)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/comun.sh
source scripts/comun.sh
objetivo="${1:-todo}"
export ZELVO_CACHE="${ZELVO_CACHE:-$HOME/.cache/zelvo}"
jobs=$(nproc)

paso() { printf '\n==== %s (%ss)\n' "$1" "$SECONDS"; }

# No Wine or X process may outlive the tests.
limpiar() {
  if command -v wineserver >/dev/null; then
    WINEPREFIX="${ZELVO_WINEPREFIX:-$ZELVO_CACHE/wineprefix}" detener_wineserver
  fi
}
trap limpiar EXIT

paso "packages"
bash scripts/install-packages.sh

nativo() {
  local preset=$1
  paso "$preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  paso "$preset: tests"
  ctest --preset "$preset"
}

# Every target optimised (the benchmark preset builds tests, benchmarks and fuzz replayers too):
# warnings that only the optimiser sees, and faults that only optimised code shows.
release() {
  paso "release: build"
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "$jobs"
  paso "release: tests"
  ctest --preset release
}

windows() {
  # The dependencies, and every target; the Windows tests that need a TLS server, and the
  # program's stories, use the native build's fake servers.
  paso "windows: build"
  bash scripts/compilar-programa.sh all
  paso "windows: tests under Wine"
  env -u DISPLAY ctest --preset windows
  paso "windows: GUI tests under Xvfb"
  limpiar
  xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset windows-gui
  limpiar
}

case "$objetivo" in
  todo)
    paso "format"
    bash scripts/format-check.sh
    nativo native
    nativo asan
    nativo tsan
    release
    paso "fuzz"
    bash scripts/fuzz.sh 20
    windows
    ;;
  native | asan | tsan) nativo "$objetivo" ;;
  release) release ;;
  windows) windows ;;
  *) mostrar_uso ;;
esac
paso "done"
