#!/usr/bin/env bash
# The test suite's smoke of the benchmarks (ctest bench_smoke): every run-*-bench.sh
# with --smoke, each running its benchmark for about a second from what the build has
# made (the two native ones, beside FFTW and zita-convolver, are compiled here). It
# checks only that each runs and prints its table, never a figure: the machine running
# the tests is shared. The comparison with FluidSynth by ear is sf2_compare_smoke.
#   BUILD_ROOT=build bash tools/bench/run-bench-smoke.sh
set -uo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
failed=()
for bench in voice stream strip effect conv-effect save wave editor-open render fft conv; do
  echo "== tools/bench/run-$bench-bench.sh --smoke"
  started=$SECONDS
  if bash "tools/bench/run-$bench-bench.sh" --smoke; then
    echo "== $bench: ran in $((SECONDS - started)) s"
  else
    failed+=("$bench")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench smoke: failed: ${failed[*]}" >&2
  exit 1
fi
echo "bench smoke: every benchmark ran and printed its table"
