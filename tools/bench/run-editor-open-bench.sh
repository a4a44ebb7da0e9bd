#!/usr/bin/env bash
# Builds the 64-bit tree and runs the editor open benchmark under Wine, writing its
# figures to bench/editor-open.txt. The editor needs a display: without DISPLAY a private
# X server is started for the run.
#   tools/bench/run-editor-open-bench.sh [rounds] [runs]   (BUILD_ROOT=build by default; 10 rounds, 3 runs)
#   tools/bench/run-editor-open-bench.sh --smoke   (the test suite's smoke: one round, nothing written)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

. tools/bench/run-bench.sh

if [ -z "${DISPLAY:-}" ]; then
  display=""
  for n in $(seq 141 190); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
  done
  [ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" >/dev/null 2>&1 || true' EXIT
  export DISPLAY=":$display"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
fi

if [ "${1:-}" = "--smoke" ]; then
  # A subshell: the helpers set traps of their own.
  (smoke_bench editor_open_bench '^open +wall +[0-9.]+ ms' 1 0)
  exit
fi
(run_bench editor_open_bench "$here/bench/editor-open.txt" "${2:-3}" "${1:-10}")
