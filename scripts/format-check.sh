#!/usr/bin/env bash
# Fails when a C or C++ file of the project differs from what clang-format makes of it.
# With --fix, rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=$(command -v clang-format-14 || command -v clang-format)
mapfile -t archivos < <(git ls-files '*.cc' '*.cpp' '*.h' '*.hpp' '*.c')
[ ${#archivos[@]} -gt 0 ] || exit 0
if [ "${1:-}" = "--fix" ]; then
  "$fmt" -i "${archivos[@]}"
  exit 0
fi
"$fmt" --dry-run --Werror "${archivos[@]}"
echo "format: ${#archivos[@]} files clean"
