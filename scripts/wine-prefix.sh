# Sourced by the scripts that run Kelvoran.exe under Wine: a fresh 32-bit
# prefix with one server for the whole run, thrown away on exit.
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
