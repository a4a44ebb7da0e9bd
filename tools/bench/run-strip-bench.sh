#!/usr/bin/env bash
# Builds the 64-bit tree and runs the strip DSP benchmark under Wine, writing its
# figures to bench/strips.txt. The cost of one voice is taken from bench/voices.txt
# (run-voice-bench.sh), so both figures come from the same machine. The machine may be
# shared: the benchmark runs several times, each run with the load average before it,
# so the spread shows.
#   tools/bench/run-strip-bench.sh [seconds] [runs]   (BUILD_ROOT=build by default; 5 s, 3 runs)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

BUILD_ROOT="$build_root" bash scripts/build.sh --x64 strip_bench

seconds=${1:-5}
runs=${2:-3}
voices=$(sed -n 's/^one core sustains about \([0-9]*\) voices.*/\1/p' bench/voices.txt 2>/dev/null | tail -1)
voices=${voices:-4384}

out="$here/bench/strips.txt"
trap 'rm -f "$out.tmp"' EXIT
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //' || true)
export WINEPREFIX="$build_root/wineprefix" WINEARCH=win64 VXI_ISOLATE=strip_bench
{
  echo "# strip_bench $seconds $voices"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), ${cpu:-unknown CPU}, x86_64 build under $(/usr/lib/wine/wine64 --version 2>/dev/null || echo Wine)"
  for run in $(seq 1 "$runs"); do
    echo "# run $run of $runs, load average before it: $(cut -d' ' -f1-3 /proc/loadavg)"
    "$here/scripts/wine-run" "$build_root/x64/bin/strip_bench.exe" "$seconds" "$voices"
  done
} | tee "$out.tmp"
mv "$out.tmp" "$out"
echo "written: $out"
