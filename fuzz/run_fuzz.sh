#!/usr/bin/env bash
# Runs the profile engine's fuzz target for a bounded time from the seed
# corpus, in a scratch directory so the repository stays as it is. Fails on
# any finding, leaving the reproducer where it says.
#   fuzz/run_fuzz.sh [fuzz binary] [seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
target="${1:-$here/../build/sanitize/fuzz/profile_fuzz}"
seconds="${2:-60}"
[ -x "$target" ] || { echo "no fuzz target at $target (build the sanitize preset)" >&2; exit 2; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kelvoran-fuzz.XXXXXX")"
mkdir "$scratch/corpus" "$scratch/findings"
cp "$here"/corpus/* "$scratch/corpus/"

status=0
"$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$scratch/findings/" "$scratch/corpus" >"$scratch/output" 2>&1 || status=$?

runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/output" | grep -o '[0-9]*$' || true)
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$scratch/findings")" ]; then
  tail -n 60 "$scratch/output"
  echo "fuzzing found a fault (status $status); reproducers in $scratch/findings:" >&2
  ls -l "$scratch/findings" >&2
  exit 1
fi
echo "fuzzing: ${runs:-?} executions in ${seconds}s, no finding"
rm -rf "$scratch"
