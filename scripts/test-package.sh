#!/usr/bin/env bash
# The packages as a user gets them. The .deb is built the Debian way, by
# dpkg-buildpackage from a clean clone, twice, in two folders: the two must
# be the same bytes. It must leave lintian silent, even pedantic, and,
# installed (as root only), reconcile a copy of the example set exactly as
# examples/expected says before it is removed again. The Windows zip must
# hold Kelvoran.exe, README.txt and LICENSE.txt in CR LF. A part whose tools
# are missing says plainly that it was skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
version=$(sed -n 's/^project(kelvoran VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }

scratch=$(mktemp -d)
installed=
cleanup() {
  if [ -n "$installed" ]; then dpkg --purge kelvoran >/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The example log with its files in the order given: the tool writes them in
# the order the directory search finds them, which the file system decides.
example_log() {
  local name
  for name in "$@"; do
    awk -v name="$name" 'BEGIN { RS = "\r\n" }
      $0 == "### " name { found = 1; printf "\r\n%s\r\n", $0; next }
      found && ($0 == "" || /^### /) { exit }
      found { printf "%s\r\n", $0 }' examples/expected/Kelvoran.log
  done
}

# Runs the installed program, through a link in a copy of the example set,
# and compares every file with examples/expected.
try_installed() {
  local run=$scratch/run name
  cp -r examples/input "$run"
  ln -s /usr/bin/kelvoran "$run/kelvoran"
  local order
  mapfile -t order < <(find "$run" -mindepth 1 -maxdepth 1 -iname '*.lng' ! -iname custom.lng \
    -printf '%f\n')
  local output
  output=$(cd "$run" && ./kelvoran) || fail "the installed kelvoran exited with $?: $output"
  [ -z "$output" ] || fail "the installed kelvoran printed: $output"
  rm "$run/kelvoran"

  example_log "${order[@]}" >"$scratch/expected.log"
  [ "$(wc -c <"$scratch/expected.log")" = "$(wc -c <examples/expected/Kelvoran.log)" ] ||
    fail "the files of examples/expected/Kelvoran.log are not those of examples/input"
  cmp "$scratch/expected.log" "$run/Kelvoran.log" || fail "Kelvoran.log differs"
  cmp examples/input/custom.lng "$run/custom.lng" || fail "custom.lng was changed"
  [ "$(cd "$run" && ls -A | grep -vx custom.lng)" = "$(cd examples/expected && ls -A)" ] ||
    fail "the files of the run are not those of examples/expected"
  for name in $(cd examples/expected && ls -A | grep -vx Kelvoran.log); do
    cmp "examples/expected/$name" "$run/$name" || fail "$name differs from examples/expected"
  done
  echo "ok   the installed /usr/bin/kelvoran reconciles the example set as examples/expected"
}

echo "-- the .deb (debian/, built by dpkg-buildpackage)"
if ! command -v dpkg-buildpackage >/dev/null 2>&1 || ! command -v dh >/dev/null 2>&1; then
  echo "SKIPPED: the .deb (dpkg-buildpackage or debhelper not installed: apt-get install dpkg-dev debhelper)"
else
  changelog_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
  [ "$changelog_version" = "$version" ] ||
    fail "debian/changelog is at $changelog_version, CMakeLists.txt at $version"

  # A clean clone of what is committed, with the working tree's changes to
  # the files git knows (a new file counts once it is added): what a user
  # who clones the repository builds.
  clone() {
    mkdir -p "$(dirname "$1")"
    git clone --quiet --no-hardlinks . "$1"
    if ! git diff --quiet HEAD; then
      echo "     (with the working tree's uncommitted changes)"
      git diff --binary HEAD | git -C "$1" apply --whitespace=nowarn
    fi
  }
  # Each build in its own folder; the packages land beside the source.
  build_deb() {
    local source=$1 log=$2
    shift 2
    (cd "$source" && env "$@" dpkg-buildpackage -us -uc -b -j"$jobs") >"$log" 2>&1 ||
      { tail -40 "$log" >&2; fail "dpkg-buildpackage in $source (the whole output: $log)"; }
  }
  arch=$(dpkg --print-architecture)
  # One clone, and a copy of it elsewhere before either is built: both are
  # the same sources, whatever the working tree does meanwhile.
  clone "$scratch/one/kelvoran"
  mkdir -p "$scratch/second/place"
  cp -a "$scratch/one/kelvoran" "$scratch/second/place/kelvoran"
  build_deb "$scratch/one/kelvoran" "$scratch/one.log" -u DEB_BUILD_OPTIONS
  deb=$scratch/one/kelvoran_${version}_$arch.deb
  [ -f "$deb" ] || fail "dpkg-buildpackage made no $deb"
  if grep -q "tests passed" "$scratch/one.log"; then
    echo "ok   the package's build ran the tests: $(grep 'tests passed' "$scratch/one.log")"
  else
    echo "     the package's build left the tests out: $(grep -m1 'tests are left out' "$scratch/one.log" || echo '?')"
  fi

  # Another folder, another depth, without the tests: the same bytes. (Not a
  # name with a blank: there dpkg-buildflags gives up mapping the build's
  # path out of the binary.)
  build_deb "$scratch/second/place/kelvoran" "$scratch/two.log" DEB_BUILD_OPTIONS=nocheck
  if grep -q "Test *#" "$scratch/two.log"; then fail "tests ran under DEB_BUILD_OPTIONS=nocheck"; fi
  cmp "$deb" "$scratch/second/place/kelvoran_${version}_$arch.deb" ||
    fail "two builds in two folders gave different .deb files"
  echo "ok   two clean builds in two folders give the same .deb, byte for byte (the second under nocheck)"

  files=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | grep -v '/$' | sort)
  expected_files='./usr/bin/kelvoran
./usr/share/doc/kelvoran/README.md.gz
./usr/share/doc/kelvoran/changelog.gz
./usr/share/doc/kelvoran/copyright
./usr/share/man/man1/kelvoran.1.gz'
  [ "$files" = "$expected_files" ] || fail "the .deb holds:"$'\n'"$files"
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ $depends == *"libc6 (>="* ]] || fail "no libc6 in Depends: $depends"
  echo "ok   $(basename "$deb") holds the program, its manual page and its documents"

  if command -v lintian >/dev/null 2>&1; then
    # Everything the build made: the .deb, its debug symbols, the build's record.
    said=$(lintian --pedantic --display-info --display-experimental \
      "$scratch/one/kelvoran_${version}_$arch.changes" 2>&1 |
      grep -vx 'running with root privileges is not recommended!' || true)
    # Lintian reads every printable run of the program's bytes, machine code
    # included, and so finds "misspellings" in instructions; only one in the
    # program's texts, its read-only data, is the program's own.
    mkdir "$scratch/unpacked"
    dpkg-deb -x "$deb" "$scratch/unpacked"
    objcopy -O binary --only-section=.rodata "$scratch/unpacked/usr/bin/kelvoran" "$scratch/texts"
    said=$(printf '%s\n' "$said" | while IFS= read -r line; do
      if [[ $line =~ ^I:\ kelvoran:\ spelling-error-in-binary\ ([^ ]+)\ .*\[usr/bin/kelvoran\]$ ]] &&
        ! grep -qaF -- "${BASH_REMATCH[1]}" "$scratch/texts"; then
        continue
      fi
      printf '%s\n' "$line"
    done | sed '/^$/d')
    [ -z "$said" ] || fail "lintian --pedantic --display-info --display-experimental:"$'\n'"$said"
    echo "ok   lintian, pedantic, with info and experimental tags, says nothing"
  else
    echo "SKIPPED: lintian on the .deb (lintian not installed)"
  fi

  if [ "$(id -u)" != 0 ]; then
    echo "SKIPPED: installing the .deb and running it (needs root)"
  elif [[ $(dpkg-query -W -f='${Status}' kelvoran 2>/dev/null) == *" installed" ]]; then
    fail "a kelvoran package is installed already; remove it (dpkg --purge kelvoran) first"
  else
    installed=1
    dpkg -i "$deb" >/dev/null
    [ -x /usr/bin/kelvoran ] && [ -f /usr/share/man/man1/kelvoran.1.gz ] ||
      fail "dpkg -i did not install the program and its manual page"
    try_installed
    [ "$(/usr/bin/kelvoran --version)" = "kelvoran $version" ] ||
      fail "the installed kelvoran --version says: $(/usr/bin/kelvoran --version)"
    dpkg --purge kelvoran >/dev/null
    installed=
    [ ! -e /usr/bin/kelvoran ] || fail "dpkg --purge left /usr/bin/kelvoran"
    echo "ok   the package installs and is removed again"
  fi
fi

echo "-- the Windows zip (windows build)"
if ! command -v i686-w64-mingw32-g++ >/dev/null 2>&1; then
  echo "SKIPPED: the Windows zip (mingw-w64 not installed)"
  exit 0
fi
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
zip=build/windows/Kelvoran-${version}-win32.zip
rm -f "$zip"
cpack --preset windows
[ -f "$zip" ] || fail "cpack made no $zip"

unpacked=$scratch/zip
mkdir "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip")
[ "$(cd "$unpacked" && ls -A | tr '\n' ' ')" = "Kelvoran.exe LICENSE.txt README.txt " ] ||
  fail "$zip holds: $(cd "$unpacked" && ls -A | tr '\n' ' ')"
[ "$(head -c 2 "$unpacked/Kelvoran.exe")" = MZ ] || fail "Kelvoran.exe is not a Windows program"
for text in README.txt LICENSE.txt; do
  readme=$unpacked/$text
  count() { tr -cd "$1" <"$readme" | wc -c; }
  [ "$(count '\n')" -gt 0 ] && [ "$(count '\r')" = "$(count '\n')" ] &&
    [ "$(grep -c $'\r$' "$readme")" = "$(count '\n')" ] &&
    [ "$(tail -c 2 "$readme" | od -An -tx1 | tr -d ' \n')" = 0d0a ] ||
    fail "$text does not end every line in CR LF"
done
echo "ok   $zip holds Kelvoran.exe, README.txt and LICENSE.txt"
