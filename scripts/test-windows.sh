#!/usr/bin/env bash
# Cross-builds the 32-bit Kelvoran.exe with mingw-w64 and runs the scenario
# table against it under Wine, in a fresh Wine prefix that is thrown away
# afterwards. Skipped, and said so, when mingw-w64 or Wine is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in i686-w64-mingw32-g++ wine wineserver; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: Windows tests (mingw-w64 or wine not installed)"
    exit 0
  fi
done
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" WINEARCH=win32 WINEDEBUG=-all
# No .NET or browser engine is needed, and asking for them would stall the
# prefix's first start.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# One server for the whole run: each start of Wine would otherwise start and
# stop its own, which is slow. The server needs the prefix's directory.
mkdir -p "$WINEPREFIX"
wineserver -p
# The first start creates the prefix and leaves its services running. They
# inherit the standard streams, so these go nowhere: a service holding the
# runner's pipe would keep it waiting for ever.
wine wineboot --init >/dev/null 2>&1 </dev/null

python3 tests/e2e/run_scenarios.py --wine \
  --tool build/windows/reconciler/Kelvoran.exe \
  --dump build/windows/tests/profile_dump.exe \
  --crash-probe build/windows/tests/crash_probe.exe \
  --examples examples
