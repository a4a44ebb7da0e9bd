#!/usr/bin/env bash
# Builds the 64-bit tree and runs the wave view benchmark under Wine, writing its
# figures to bench/wave-view.txt.
#   tools/bench/run-wave-bench.sh [cached redraws] [runs]   (BUILD_ROOT=build by default; 200, 3 runs)
#   tools/bench/run-wave-bench.sh --smoke   (the test suite's smoke: a short run, nothing written)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

. tools/bench/run-bench.sh

if [ "${1:-}" = "--smoke" ]; then
  smoke_bench wave_bench '^cold \(scan and draw' 2
  exit
fi

run_bench wave_bench "$here/bench/wave-view.txt" "${2:-3}" "${1:-200}"
