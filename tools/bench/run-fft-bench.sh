#!/usr/bin/env bash
# Builds the real-FFT benchmark natively (the signal layer's portable sources with the
# same code generation as the x86-64 tree, against FFTW from the distribution) and writes
# its figures to bench/fft.txt. FFTW is linked only here, never into shipped code.
#   tools/bench/run-fft-bench.sh      (BUILD_ROOT=build by default)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

[ -f /usr/include/fftw3.h ] || bash scripts/setup.sh "$build_root"
mkdir -p "$build_root/native"
exe="$build_root/native/fft_bench"
g++ -std=gnu++20 -O3 -DNDEBUG -msse2 -mfpmath=sse -Wall -Wextra -Werror -Wno-unused-parameter -I"$here" \
  tools/bench/FftBench.cpp platform/sigproc/*.cpp -lfftw3f -o "$exe"

out="$here/bench/fft.txt"
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //' || true)
{
  echo "# fft_bench: forward + inverse real FFT per pair, best of 7 runs of thread CPU time, native x86-64 build"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), ${cpu:-unknown CPU}, FFTW $(dpkg-query -W -f='${Version}' libfftw3-dev 2>/dev/null || echo '?') (FFTW_MEASURE plans)"
  echo "# load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores (times are thread CPU times; a busy machine still slows them through shared caches)"
  "$exe"
} | tee "$out.tmp"
mv "$out.tmp" "$out"
