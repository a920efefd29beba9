#!/usr/bin/env bash
# The Windows build's benchmark under Wine (bench/run_bench_windows.py):
# Kelvoran.exe against the same reconciliation made in place by the
# profile functions alone, in a fresh Wine prefix thrown away afterwards.
# Skipped, and said so, when mingw-w64 or Wine is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in i686-w64-mingw32-g++-posix wine wineserver; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: Windows benchmark (mingw-w64 or wine not installed)"
    exit 0
  fi
done
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${KELVORAN_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# shellcheck source=scripts/wine-prefix.sh
source scripts/wine-prefix.sh

python3 bench/run_bench_windows.py --tool build/windows/reconciler/Kelvoran.exe \
  --in-place build/windows/tests/in_place_reconcile.exe "$@"
