#!/usr/bin/env bash
# Two questions about the voice render, each answered by runs of voice_bench alternated
# in rounds on one CPU (the first this script may use), so that the machine's load falls
# on both sides alike; the figures go to bench/voice-ab.txt:
#   - does the render's cost follow the voices playing? 64 voices with a table of 1,024
#     and of 4,096 records (and the engine's start-up CPU time with each table);
#   - what does the AVX2 form of the voice kernel give? 256 and 1,024 voices with the
#     process's vector forms and with VXI_SIMD=sse2 (the SSE2 floor).
#   BUILD_ROOT=build taskset -c <cpu> bash tools/bench/run-voice-ab-bench.sh [rounds]   (5 rounds)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"
rounds=${1:-5}

BUILD_ROOT="$build_root" bash scripts/build.sh --x64 voice_bench >/dev/null
cpu=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
# A prefix of the benchmark's own with one Wine server kept for the whole run, so that a
# run's start costs little on a busy machine.
export WINEPREFIX="$build_root/wineprefix-voice-ab" WINEARCH=win64
unset VXI_ISOLATE
[ -d "$WINEPREFIX" ] || cp -a "$build_root/wineprefix" "$WINEPREFIX"
/usr/lib/wine/wineserver64 -p
bench() { taskset -c "$cpu" scripts/wine-run "$build_root/x64/bin/voice_bench.exe" --least-cpu 1 "$@"; }

# One side of a round: `label` and voice_bench's arguments; prints "label N ns start-up".
side() {
  local label=$1
  shift
  bench "$@" | tr -d '\r' | awk -v label="$label" '
    /start-up/ { for (i = 1; i <= NF; ++i) if ($i == "CPU") s = $(i - 3) }
    /^ *[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9]+ *$/ { print label, $1, $6, s }'
}

# Median (the lower of two), least and most of column 3 (ns per voice-sample) and 4 (start-up) per label and N.
summary() {
  sort -k1,1 -k2,2n -k3,3g | awk '
    function flush(   i, j, t) {
      if (!n) return
      for (i = 2; i <= n; ++i)
        for (j = i; j > 1 && s[j - 1] > s[j]; --j) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
      printf "  %-18s N=%-5s ns/voice-sample %6.2f [%6.2f, %6.2f]   start-up CPU s %5.2f [%5.2f, %5.2f]\n",
        key1, key2, v[int((n + 1) / 2)], v[1], v[n], s[int((n + 1) / 2)], s[1], s[n]
      n = 0
    }
    { if ($1 != key1 || $2 != key2) { flush(); key1 = $1; key2 = $2 }
      v[++n] = $3; s[n] = $4 + 0 }
    END { flush() }'
}

out="$here/bench/voice-ab.txt"
trap 'rm -f "$out.tmp" "$out.raw"; /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT
model=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //' || true)
{
  echo "# voice_bench A/B, $rounds rounds alternated on CPU $cpu, --least-cpu 1 (the render thread's CPU time)"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), ${model:-unknown CPU}, $(grep -c ^processor /proc/cpuinfo) cores shared with other jobs, x86_64 build under $(/usr/lib/wine/wine64 --version 2>/dev/null || echo Wine)"
  : >"$out.raw"
  for r in $(seq 1 "$rounds"); do
    echo "## round $r, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    {
      side table-1024 --table 1024 2 64
      side table-4096 --table 4096 2 64
      side simd-native --table 1024 2 256 1024
      VXI_SIMD=sse2 side simd-sse2-floor --table 1024 2 256 1024
    } | tee -a "$out.raw"
  done
  echo "## load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "# median [least, most] over the rounds (start-up: engine, table, instrument and the stream buffers of every record)"
  summary <"$out.raw"
} | tee "$out.tmp"
. "$here/tools/bench/run-bench.sh"
keep_earlier_figures "$out"
echo "written: $out"
