#!/usr/bin/env bash
# Builds the 64-bit tree and runs the convolution effect benchmark under Wine, writing
# its figures to bench/convolution-effect.txt.
#   tools/bench/run-conv-effect-bench.sh [seconds] [runs]   (BUILD_ROOT=build by default; 60 s, 3 runs)
#   tools/bench/run-conv-effect-bench.sh --smoke   (the test suite's smoke: a short run, nothing written)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"
. tools/bench/run-bench.sh

if [ "${1:-}" = "--smoke" ]; then
  smoke_bench conv_effect_bench '^render, 7 microphones, Turbo with the tail extension: ' 0.2
  exit
fi

run_bench conv_effect_bench "$here/bench/convolution-effect.txt" "${2:-3}" "${1:-60}"
