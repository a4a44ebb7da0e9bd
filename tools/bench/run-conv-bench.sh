#!/usr/bin/env bash
# Builds the convolution engine benchmark natively (the engine's and the signal layer's
# portable sources with the same code generation as the x86-64 tree, beside
# zita-convolver from the distribution) and writes its figures to bench/convolution.txt.
# zita-convolver is linked only here, never into shipped code.
#   tools/bench/run-conv-bench.sh      (BUILD_ROOT=build by default)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

[ -f /usr/include/zita-convolver.h ] || bash scripts/setup.sh "$build_root"
mkdir -p "$build_root/native"
exe="$build_root/native/conv_bench"
# The engine's block processing: its sources except those that use Windows (the message
# box, impulse loading, control and the effect interface), whose few entries the engine
# needs come from ConvBenchStubs.cpp.
engine_srcs=$(ls fx/convolution/engine/*.cpp |
  grep -v -E '(WaterfallMessage|VpEngDataIOLoad|VpEngDataIOControl|VpResample|VPulseInterface)\.cpp')
g++ -std=gnu++20 -O3 -DNDEBUG -msse2 -mfpmath=sse -Wall -Wextra -Werror -Wno-unused-parameter -I"$here" \
  tools/bench/ConvBench.cpp tools/bench/ConvBenchStubs.cpp $engine_srcs platform/sigproc/*.cpp -lzita-convolver -lfftw3f -lpthread -o "$exe"

out="$here/bench/convolution.txt"
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //' || true)
{
  echo "# conv_bench: percent of one core per second of audio, native x86-64 build"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), ${cpu:-unknown CPU}, zita-convolver $(dpkg-query -W -f='${Version}' libzita-convolver-dev 2>/dev/null || echo '?')"
  echo "# load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  "$exe"
  echo "# load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$out.tmp"
mv "$out.tmp" "$out"
