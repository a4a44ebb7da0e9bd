#!/usr/bin/env bash
# Builds the 64-bit tree and runs the mutation campaign over every reader of outside
# input under Wine, appending its figures (with the commit and the machine's load) to
# bench/fuzz.txt, where the figures of every run accumulate.
#   tools/fuzz/run-fuzz-campaign.sh [vxi_fuzz run arguments...]
#   (BUILD_ROOT=build by default; default arguments: --inputs 1000000 --workers 2 --seed 41)
#
# Faults (crashes, hangs) are saved with their inputs in build/fuzz-campaign; turn each
# into a regression test after `vxi_fuzz minimise --reader R --input F --out G`.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

# Installs what is missing, prepares the Wine prefix and builds only what this needs.
BUILD_ROOT="$build_root" bash scripts/build.sh --x64 vxi_fuzz

args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--inputs 1000000 --workers 2 --seed 41)

# The campaign runs from a copy of its binaries and of the Wine prefix, so that builds
# and test runs meanwhile neither replace what the workers load nor end their server.
work="$build_root/fuzz-campaign"
rm -rf "$work/bin" "$work/prefix"
mkdir -p "$work/bin" "$work/faults"
cp "$build_root/x64/bin/vxi_fuzz.exe" "$build_root/x64/bin/VXI.dll" "$build_root/x64/bin/VXI.dpm" \
  "$build_root/x64/bin/DigiExt.dll" "$work/bin/"
cp -a "$build_root/wineprefix" "$work/prefix"
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

out="$here/bench/fuzz.txt"
# bench/ names no folder of the machine that ran: the faults folder is written as the
# build folder's own.
faults_shown="<build>/fuzz-campaign/faults"
trap 'rm -f "$out.tmp"; WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //' || true)
export WINEPREFIX="$work/prefix" WINEARCH=win64
status=0
{
  rc=0
  echo
  echo "# vxi_fuzz run ${args[*]}"
  echo "# commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)$(git diff --quiet HEAD 2>/dev/null || echo ' (with changes not committed)')"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), ${cpu:-unknown CPU}, $(nproc) cores shared with other builds, x86_64 build under $(/usr/lib/wine/wine64 --version 2>/dev/null || echo Wine)"
  echo "# load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$here/scripts/wine-run" "$work/bin/vxi_fuzz.exe" run "${args[@]}" --folder "$(winpath "$work/faults")" || rc=$?
  echo "# finished $(date -u '+%H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg), exit code $rc$([ "$rc" -eq 0 ] && echo ", no fault found" || echo ", faults saved in $faults_shown")"
  exit $rc
} | tee "$out.tmp" || status=$?
cat "$out.tmp" >>"$out"
rm -f "$out.tmp"
echo "appended to: $out"
[ "$status" -eq 0 ] || echo "faults: $work/faults"
exit $status
