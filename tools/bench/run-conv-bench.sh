#!/usr/bin/env bash
# Builds the convolution engine benchmark natively (the engine's and the signal layer's
# portable sources with the same code generation as the x86-64 tree, beside
# zita-convolver from the distribution) and writes its figures to bench/convolution.txt.
# zita-convolver is linked only here, never into shipped code.
#   tools/bench/run-conv-bench.sh [rounds [seconds]]   (BUILD_ROOT=build by default; 7 rounds of 10 s)
#   tools/bench/run-conv-bench.sh --smoke    (the test suite's smoke: one short round into the build tree)
# The program pins itself to the first CPU it may use: run it as taskset -c <cpu> ...
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

[ -f /usr/include/zita-convolver.h ] || bash scripts/setup.sh "$build_root"
mkdir -p "$build_root/native"
exe="$build_root/native/conv_bench"
# The engine's block processing: its sources except those that use Windows (the message
# box, impulse loading, control, settings and the effect interface), whose few entries
# the engine needs come from ConvBenchStubs.cpp.
engine_srcs=$(ls fx/convolution/engine/*.cpp |
  grep -v -E '(WaterfallMessage|VpEngDataIOLoad|VpEngDataIOControl|VpEngDataIOSettings|VpResample|VPulseInterface)\.cpp')
. tools/bench/run-bench.sh
native_bench "$exe" "tools/bench/ConvBench.cpp tools/bench/ConvBenchStubs.cpp $engine_srcs $(ls platform/sigproc/*.cpp)" \
  -lzita-convolver -lfftw3f -lpthread

if [ "${1:-}" = "--smoke" ]; then
  smoke_check conv_bench '^ *131072 +131072 +224 +224 +[0-9.]+ ' "$exe" --smoke
  exit
fi
out="$here/bench/convolution.txt"
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //' || true)
{
  echo "# tools/bench/run-conv-bench.sh $*"
  echo "# conv_bench: native x86-64 build, $(date -u '+%Y-%m-%d %H:%M UTC'), ${cpu:-unknown CPU}, zita-convolver $(dpkg-query -W -f='${Version}' libzita-convolver-dev 2>/dev/null || echo '?')"
  echo "# load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc --all) cores (the run pinned to one of them)"
  "$exe" "$@"
  echo "# load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$out.tmp"
keep_earlier_figures "$out"
