#!/usr/bin/env bash
# Builds the tool and runs it on a copy of the bundled example set, then shows
# the change log and what changed in each language file. Needs only a C++20
# compiler and CMake with Ninja: the tool preset leaves the tests out.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build is quiet unless it fails; then its own output says what failed.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
if ! { cmake --preset tool && cmake --build --preset tool --target kelvoran \
  -j "$(nproc 2>/dev/null || echo 2)"; } >"$output" 2>&1; then
  cat "$output" >&2
  echo "FAILED: the build of the tool (its output is above)" >&2
  exit 1
fi

demo=build/demo
rm -rf "$demo"
cp -r examples/input "$demo"
cp build/tool/reconciler/kelvoran "$demo/"
(cd "$demo" && ./kelvoran)

# The example files are Windows-1252 with CR LF line ends: shown as UTF-8.
show() { iconv -f WINDOWS-1252 -t UTF-8 "$@" | tr -d '\r'; }
echo "== $demo/Kelvoran.log"
show "$demo/Kelvoran.log"
for file in examples/input/*.lng; do
  name=$(basename "$file")
  [ "$name" = custom.lng ] && continue
  echo
  echo "== changes in $name"
  diff -u --label "before/$name" --label "after/$name" <(show "$file") <(show "$demo/$name") ||
    true
done
