#!/usr/bin/env bash
# Builds and runs every test: the native suite, the sanitizer suite with a
# bounded fuzz run, the Windows build under Wine when mingw-w64 and Wine are
# present, and a smoke run of the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

echo "== native build and tests (debug)"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"

for step in scripts/test-*.sh; do
  [ -e "$step" ] || continue
  echo "== $(basename "$step" .sh)"
  bash "$step"
done
