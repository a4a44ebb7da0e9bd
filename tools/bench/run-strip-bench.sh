#!/usr/bin/env bash
# Builds the 64-bit tree and runs the strip DSP benchmark under Wine, writing its
# figures to bench/strips.txt. The cost of one voice is taken from bench/voices.txt
# (run-voice-bench.sh), so both figures come from the same machine.
#   tools/bench/run-strip-bench.sh [seconds] [runs]   (BUILD_ROOT=build by default; 5 s, 3 runs)
#   tools/bench/run-strip-bench.sh --smoke   (the test suite's smoke: a short run, nothing written)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

. tools/bench/run-bench.sh

if [ "${1:-}" = "--smoke" ]; then
  smoke_bench strip_bench '^EQ and dynamics on all strips: [0-9.-]+ cpu s' 0.1 4384 0
  exit
fi
voices=$(sed -n 's/^one core sustains about \([0-9]*\) voices.*/\1/p' bench/voices.txt 2>/dev/null | tail -1)
run_bench strip_bench "$here/bench/strips.txt" "${2:-3}" "${1:-5}" "${voices:-4384}"
