#!/usr/bin/env bash
# The main command renders beside other programs of the shared Wine prefix: a program
# started there before it (a test executable, a soak) is still running when the render
# ends, and ends on its own afterwards; the render leaves no private prefix behind.
#   render-demo-beside.sh <build root>
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=$(realpath "$1")
work=$(mktemp -d)
export WINEPREFIX="$build_root/wineprefix" WINEARCH=win64
beside=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -z "$beside" ] || kill "$beside" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "render-demo-beside: $*" >&2; exit 1; }

# The program beside it: it says it is up, then waits for a line on its input.
mkfifo "$work/input"
(
  rc=0
  "$here/scripts/wine-run" cmd /c "echo up & set /p line=" <"$work/input" >"$work/output" 2>&1 || rc=$?
  echo "$rc" >"$work/status"
) &
beside=$!
exec 3>"$work/input"
for _ in $(seq 1 600); do grep -q up "$work/output" 2>/dev/null && break; sleep 0.1; done
grep -q up "$work/output" || fail "the program beside the render did not start in 60 s"

BUILD_ROOT="$build_root" bash "$here/scripts/render-demo.sh" >"$work/render.log" 2>&1 ||
  { cat "$work/render.log" >&2; fail "the render failed"; }
grep -q "^WAV file: " "$work/render.log" || { cat "$work/render.log" >&2; fail "the render named no WAV file"; }

[ ! -e "$work/status" ] || fail "the program beside the render was ended with it (exit status $(cat "$work/status"))"
echo done >&3
exec 3>&-
# A generous bound: the program only has to read one line and end.
for _ in $(seq 1 600); do [ -e "$work/status" ] && break; sleep 0.1; done
[ -e "$work/status" ] || fail "the program beside the render did not end after its input came"
[ "$(cat "$work/status")" = 0 ] || fail "the program beside the render ended with status $(cat "$work/status")"
beside=""

leftover=$(find "$WINEPREFIX-isolated" -maxdepth 1 -name 'render-demo-*' 2>/dev/null | head -n 1)
[ -z "$leftover" ] || fail "the render left its private prefix behind: $leftover"
echo "render-demo-beside: the render ran beside a program of the shared prefix and left it running"
