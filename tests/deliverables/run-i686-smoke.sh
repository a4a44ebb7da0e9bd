#!/usr/bin/env bash
# Runs the host smoke built for i686 against the shipped binaries under 32-bit Wine, in a
# 32-bit prefix of its own, on a machine whose kernel runs 32-bit code. A machine that
# runs none says so in one line and passes: its i686 binaries are built and checked
# (deliverables_tests) but cannot be started here.
#   run-i686-smoke.sh <folder of the i686 binaries> <vxi_host_smoke.exe (i686)> <build root>
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(realpath "$1")
smoke=$(realpath "$2")
build_root=$(realpath "$3")
if ! bash "$here/scripts/runs-32bit.sh" "$build_root"; then
  echo "i686 smoke: this machine runs no 32-bit x86 code; the shipped i686 binaries were not run"
  exit 0
fi
fail() { echo "i686 smoke: $*" >&2; exit 1; }
[ -x /usr/lib/wine/wine ] && [ -x /usr/lib/wine/wineserver32 ] ||
  fail "this machine runs 32-bit code but 32-bit Wine is not installed (scripts/setup.sh installs Debian's wine32)"
[ -f "$build_root/wineprefix32/.vxi-ready" ] || fail "no 32-bit Wine prefix in $build_root (scripts/setup.sh makes it)"
[ -f "$smoke" ] || fail "no $smoke: scripts/build.sh builds it in the shipped tree"
for f in VXI.dll QFX.dll VXIx.exe; do [ -f "$bin/$f" ] || fail "no $bin/$f"; done

winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
# A copy of the prefix for this run, so that a run cut short leaves the made one as it was.
work=$(mktemp -d)
cleanup() {
  WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver32 -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$build_root/wineprefix32" "$work/prefix"
export WINEPREFIX="$work/prefix" WINEARCH=win32 WINELOADER=/usr/lib/wine/wine WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
cd "$(dirname "$smoke")" || fail "cannot enter $(dirname "$smoke")"
timeout 540 /usr/lib/wine/wine "$smoke" "$(winpath "$bin")" "$(winpath "$work/run")"
rc=$?
[ $rc -eq 0 ] || fail "the smoke of the shipped binaries failed (exit status $rc)"
echo "i686 smoke: the shipped binaries passed"
