#!/usr/bin/env bash
# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), then a bounded run of the engine's fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "SKIPPED: sanitizer build and fuzzing (clang not installed)"
  exit 0
fi

echo "== sanitizer build and tests (sanitize)"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

echo "== fuzzing the profile engine"
bash fuzz/run_fuzz.sh build/sanitize/fuzz/profile_fuzz "${KELVORAN_FUZZ_SECONDS:-60}"
