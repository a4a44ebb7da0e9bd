#!/usr/bin/env bash
# Builds the 64-bit tree and runs the built-in effect benchmark under Wine, writing its
# figures to bench/effects.txt. The cost of one voice is taken from bench/voices.txt
# (run-voice-bench.sh), so both figures come from the same machine.
#   tools/bench/run-effect-bench.sh [seconds] [runs]   (BUILD_ROOT=build by default; 20 s, 3 runs)
#   tools/bench/run-effect-bench.sh --smoke   (the test suite's smoke: a short run, nothing written)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"
. tools/bench/run-bench.sh

if [ "${1:-}" = "--smoke" ]; then
  smoke_bench effect_bench '^contour EQ \(its one patch\): [0-9.-]+ cpu s' 0.1 4384 0
  exit
fi
voices=$(sed -n 's/^one core sustains about \([0-9]*\) voices.*/\1/p' bench/voices.txt 2>/dev/null | tail -1)
run_bench effect_bench "$here/bench/effects.txt" "${2:-3}" "${1:-20}" "${voices:-4384}"
