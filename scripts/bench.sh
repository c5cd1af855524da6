#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them, the core's and then the program's:
#   scripts/bench.sh [--benchmark_filter=...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target bench_agente bench_anfitrion
build/bench/apps/agente/core/bench/bench_agente "$@"
build/bench/windows/bench/bench_anfitrion "$@"
