#!/usr/bin/env bash
# Builds the real-FFT benchmark natively (the signal layer's portable sources with the
# same code generation as the x86-64 tree, against FFTW from the distribution) and writes
# its figures to bench/fft.txt. FFTW is linked only here, never into shipped code.
#   tools/bench/run-fft-bench.sh      (BUILD_ROOT=build by default; FFT_BENCH_RUNS=3 runs)
#   tools/bench/run-fft-bench.sh --smoke    (the test suite's smoke: three short rounds, no file written)
# The program pins itself to the first CPU it may use: run it as taskset -c <cpu> ...
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

[ -f /usr/include/fftw3.h ] || bash scripts/setup.sh "$build_root"
mkdir -p "$build_root/native"
exe="$build_root/native/fft_bench"
. tools/bench/run-bench.sh
native_bench "$exe" "tools/bench/FftBench.cpp $(ls platform/sigproc/*.cpp)" -lfftw3f

if [ "${1:-}" = "--smoke" ]; then
  smoke_check fft_bench '^ +4096 +[0-9.]+ +[0-9.]+ ' "$exe" --smoke
  exit
fi

out="$here/bench/fft.txt"
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //' || true)
runs=${FFT_BENCH_RUNS:-3}
{
  echo "# fft_bench: forward + inverse real FFT per pair, thread CPU time, native x86-64 build (-O3 -msse2 -mfpmath=sse)"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), ${cpu:-unknown CPU}, $(grep -c ^processor /proc/cpuinfo) cores shared with other jobs, FFTW $(dpkg-query -W -f='${Version}' libfftw3-dev 2>/dev/null || echo '?') (FFTW_MEASURE plans; FFTW picks its AVX codelets here, the SSE2 column is 4 floats wide)"
  echo "# $runs runs one after the other; the ratio is the one to read: FFTW and ours are timed in the same rounds"
  for run in $(seq 1 "$runs"); do
    echo "## run $run, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    "$exe"
  done
  echo "## load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$out.tmp"
keep_earlier_figures "$out"
