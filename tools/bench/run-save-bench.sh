#!/usr/bin/env bash
# Builds the 64-bit tree and runs the save benchmark under Wine, writing its figures to
# bench/save.txt. The saves and the rendering thread share one core: run it pinned
# (taskset -c <cpu>), so that "render during saves" shows what the saves take from it.
#   tools/bench/run-save-bench.sh [instruments] [saves] [runs]   (BUILD_ROOT=build by default; 20, 3, 1 run)
#   tools/bench/run-save-bench.sh --smoke   (the test suite's smoke: a short run, nothing written)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

. tools/bench/run-bench.sh

if [ "${1:-}" = "--smoke" ]; then
  smoke_bench save_bench '^render during saves: +[0-9]+ ticks' 2 1
  exit
fi
run_bench save_bench "$here/bench/save.txt" "${3:-1}" "${1:-20}" "${2:-3}"
