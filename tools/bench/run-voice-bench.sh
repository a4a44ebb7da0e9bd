#!/usr/bin/env bash
# Builds the 64-bit tree and runs the voice-rendering benchmark under Wine, writing its
# figures to bench/voices.txt.
#   tools/bench/run-voice-bench.sh [voice_bench arguments...]
#   (BUILD_ROOT=build by default; default arguments: --split 5 64 256 1024 2048 4096)
#   tools/bench/run-voice-bench.sh --smoke   (the test suite's smoke: a short run, nothing written)
#
# The figure is the render thread's CPU time per second of audio: run it on a quiet
# machine, since other work on the same core shows up in it.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

if [ "${1:-}" = "--smoke" ]; then
  . tools/bench/run-bench.sh
  smoke_bench voice_bench '^  the filter \(of the voice kernels\) +-?[0-9.]+' --split --least-cpu 0 0.1 64 256
  exit
fi
# Installs what is missing, prepares the Wine prefix and builds only what this needs.
BUILD_ROOT="$build_root" bash scripts/build.sh --x64 voice_bench

args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--split 5 64 256 1024 2048 4096)

out="$here/bench/voices.txt"
trap 'rm -f "$out.tmp"' EXIT
mkdir -p "$(dirname "$out")"
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //' || true)
# A private copy of the prefix: the engine's start-up writes its settings to the registry.
export WINEPREFIX="$build_root/wineprefix" WINEARCH=win64 VXI_ISOLATE=voice_bench
{
  echo "# voice_bench ${args[*]}"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), ${cpu:-unknown CPU}, x86_64 build under $(/usr/lib/wine/wine64 --version 2>/dev/null || echo Wine)"
  "$here/scripts/wine-run" "$build_root/x64/bin/voice_bench.exe" "${args[@]}"
} | tee "$out.tmp"
. tools/bench/run-bench.sh
keep_earlier_figures "$out"
echo "written: $out"
