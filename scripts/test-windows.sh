#!/usr/bin/env bash
# Cross-builds the 32-bit Kelvoran.exe and its unit tests with mingw-w64 and
# runs them under Wine, the unit tests and then the scenario table, in a
# fresh Wine prefix that is thrown away afterwards. Skipped, and said so,
# when mingw-w64 or Wine is missing; the unit tests alone when GoogleTest's
# sources are.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-objdump wine wineserver; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: Windows tests (mingw-w64 or wine not installed)"
    exit 0
  fi
done
jobs=$(nproc 2>/dev/null || echo 2)

# Afresh: a tree configured before with another compiler would keep it.
cmake --preset windows --fresh >/dev/null
cmake --build --preset windows -j "$jobs"
tool=build/windows/reconciler/Kelvoran.exe
unit_tests=build/windows/tests/unit_tests.exe

# shellcheck source=scripts/wine-prefix.sh
source scripts/wine-prefix.sh

# Kelvoran.exe must run on a bare Windows: each DLL it imports must be one
# of the system's, which the fresh prefix holds, none of the compiler's.
mapfile -t imports < <(i686-w64-mingw32-objdump -p "$tool" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ "${#imports[@]}" -gt 0 ] || { echo "FAILED: no imports of $tool found"; exit 1; }
for dll in "${imports[@]}"; do
  if [ -z "$(find "$WINEPREFIX/drive_c/windows/system32" -maxdepth 1 -iname "$dll" -print -quit)" ]
  then
    echo "FAILED: $tool imports $dll, which is no system DLL"
    exit 1
  fi
done
echo "ok   Kelvoran.exe imports only system DLLs: ${imports[*]}"

# The build leaves no test executable without GoogleTest's sources.
if [ -e "$unit_tests" ]; then
  wine "$unit_tests" </dev/null
else
  echo "SKIPPED: Windows unit tests (GoogleTest's sources not installed: Debian's googletest)"
fi

python3 tests/e2e/run_scenarios.py --wine \
  --tool "$tool" \
  --dump build/windows/tests/profile_dump.exe \
  --crash-probe build/windows/tests/crash_probe.exe \
  --examples examples

# Robustness under Wine: a full disk swept a page at a time, and Ctrl+C.
python3 tests/robustness/wine_test.py --tool "$tool"
