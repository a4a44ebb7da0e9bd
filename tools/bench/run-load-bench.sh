#!/usr/bin/env bash
# Builds the 64-bit tree and measures the load of a 300 MB instrument file (768 waves of
# 4.5 s, 16-bit mono) through the playback reader, the whole file with every wave's head,
# the file in the page cache: stream_bench --load-only, several program runs, writing the
# figures to bench/load.txt. The reader's walks are bounded (chunks of one level, headers
# read to find one): this shows that a real file of that size loads as fast as before.
#   tools/bench/run-load-bench.sh [runs]   (BUILD_ROOT=build by default; 5 runs)
#   tools/bench/run-load-bench.sh --smoke   (the test suite's smoke: a small file, nothing written)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

. tools/bench/run-bench.sh

if [ "${1:-}" = "--smoke" ]; then
  smoke_bench stream_bench '^load: ' --seconds 1 --load-only 128
  exit
fi
runs=${1:-5}
voices=768
seconds=1

BUILD_ROOT="$build_root" bash scripts/build.sh --x64 stream_bench
work="$build_root/bench-load"
mkdir -p "$work"
file="$work/load.vxi"
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
out="$here/bench/load.txt"
trap 'rm -f "$out.tmp" "$file"' EXIT
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //' || true)
export WINEPREFIX="$build_root/wineprefix" WINEARCH=win64 VXI_ISOLATE=load_bench
bench() { "$here/scripts/wine-run" "$build_root/x64/bin/stream_bench.exe" "$@"; }
{
  echo "# tools/bench/run-load-bench.sh $runs"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo '?'), ${cpu:-unknown CPU}, $(nproc) cores, x86_64 build under $(/usr/lib/wine/wine64 --version 2>/dev/null || echo Wine)"
  echo "# stream_bench --seconds $seconds --file <file> --reuse --load-only $voices, the file written first, then cat > /dev/null"
  bench --seconds "$seconds" --file "$(winpath "$file")" --write-only "$voices"
  cat "$file" >/dev/null
  for run in $(seq 1 "$runs"); do
    echo "# run $run of $runs, load average before it: $(cut -d' ' -f1-3 /proc/loadavg)"
    bench --seconds "$seconds" --file "$(winpath "$file")" --reuse --load-only "$voices"
  done
} | tee "$out.tmp"
keep_earlier_figures "$out"
echo "written: $out"
