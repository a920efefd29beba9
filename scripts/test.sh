#!/usr/bin/env bash
# Builds and runs every test: the native suite, the sanitizer suite with a
# bounded fuzz run, the Windows build under Wine when mingw-w64 and Wine are
# present, the packages, and a smoke run of the benchmarks.
#
# On Debian it first makes sure that what the tests need is installed: run
# as root it installs whatever is missing, run as anyone else it names the
# command to run and stops with status 2.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

packages=(
  cmake ninja-build g++ python3 util-linux               # the build, the scenario runner
  libgtest-dev googletest libbenchmark-dev               # unit tests, benchmarks
  clang clang-14 libclang-rt-14-dev libfuzzer-14-dev llvm  # sanitizers, fuzzing
  groff-base mandoc                                      # the manual page's checks
  dpkg-dev debhelper file lintian                        # the .deb: its build, its checks
  g++-mingw-w64-i686 g++-mingw-w64-i686-posix wine       # the Windows build, under Wine
)
# The Windows build is 32-bit, and so must Wine be.
if command -v dpkg >/dev/null 2>&1 && [ "$(dpkg --print-architecture)" = amd64 ]; then
  packages+=(wine32:i386)
fi

missing_packages() {
  local package
  for package in "${packages[@]}"; do
    [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == *" ok installed" ]] ||
      echo "$package"
  done
}

set_up() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "== not a Debian system: nothing installed; a step whose tools are missing is skipped"
    return
  fi
  local missing
  mapfile -t missing < <(missing_packages)
  [ "${#missing[@]}" -gt 0 ] || return 0

  local add_i386=
  if [[ " ${missing[*]} " == *" wine32:i386 "* ]] &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    add_i386=1
  fi
  if [ "$(id -u)" != 0 ]; then
    {
      echo "The tests need packages that are not installed: ${missing[*]}"
      echo "Install them as root with:"
      echo "  ${add_i386:+dpkg --add-architecture i386 && }apt-get update && apt-get install -y ${missing[*]}"
    } >&2
    exit 2
  fi

  echo "== installing what the tests need: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ -n "$add_i386" ]; then dpkg --add-architecture i386; fi
  apt-get update -q
  # With their recommended packages, as they were installed where the
  # Windows tests were tried.
  apt-get install -y -q "${missing[@]}"
}

set_up

echo "== native build and tests (debug)"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"

for step in scripts/test-*.sh; do
  [ -e "$step" ] || continue
  echo "== $(basename "$step" .sh)"
  bash "$step"
done
