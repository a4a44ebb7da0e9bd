#!/usr/bin/env bash
# What the offline wait costs a render whose disk keeps up, answered by runs alternated
# in rounds on one CPU (the first this script may use), so that the machine's load falls
# on both sides alike; the figures go to bench/offline-wait.txt:
#   - a render that streams: stream_bench flat out (offline) with the wait and with it
#     taken out of the render (--no-wait, as a build without it), the render thread's CPU
#     seconds per second of audio;
#   - a render that streams nothing: voice_bench with and without --offline, ns per
#     voice-sample.
#   BUILD_ROOT=build taskset -c <cpu> bash tools/bench/run-offline-wait-ab.sh [rounds]   (5 rounds)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"
rounds=${1:-5}

BUILD_ROOT="$build_root" bash scripts/build.sh --x64 stream_bench voice_bench >/dev/null
cpu=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
export WINEPREFIX="$build_root/wineprefix-offline-ab" WINEARCH=win64
unset VXI_ISOLATE
[ -d "$WINEPREFIX" ] || cp -a "$build_root/wineprefix" "$WINEPREFIX"
/usr/lib/wine/wineserver64 -p
run() { taskset -c "$cpu" scripts/wine-run "$build_root/x64/bin/$1" "${@:2}" | tr -d '\r'; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT
file=$(winepath -w "$scratch/stream.vxi" 2>/dev/null || echo "Z:${scratch//\//\\}\\stream.vxi")
run stream_bench.exe --seconds 10 --file "$file" --write-only 256 >/dev/null

# "label N figure": the stream side's render CPU seconds per audio second (and whether
# every voice was fed), the voice side's ns per voice-sample.
stream_side() { # label args...
  local label=$1
  shift
  run stream_bench.exe --flat-out --no-header --seconds 10 --file "$file" --reuse "$@" | awk -v label="$label" '
    /^flat-out/ { cpu = $0; sub(/.*render ran /, "", cpu); sub(/ s of CPU.*/, "", cpu)
                  fed = ($6 + 0 == 0 && $7 + 0 == 0) ? "fed" : "underruns=" $6
                  printf "%s %s %.4f %s\n", label, $2, cpu / $3, fed }'
}
voice_side() { # label args...
  local label=$1
  shift
  run voice_bench.exe --least-cpu 1 "$@" 2 64 1024 | awk -v label="$label" '
    /^ *[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9]+ *$/ { print label, $1, $6, "-" }'
}

out="$here/bench/offline-wait.txt"
model=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //' || true)
{
  echo "# offline wait A/B, $rounds rounds alternated on CPU $cpu"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), ${model:-unknown CPU}, $(grep -c ^processor /proc/cpuinfo) cores shared with other jobs, x86_64 build under $(/usr/lib/wine/wine64 --version 2>/dev/null || echo Wine)"
  echo "# stream-*: stream_bench flat out, render CPU s per audio s (fed: no underrun); voice-*: voice_bench, ns per voice-sample"
  for r in $(seq 1 "$rounds"); do
    echo "## round $r, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    stream_side stream-wait 64 256
    stream_side stream-no-wait --no-wait 64 256
    voice_side voice-offline --offline
    voice_side voice-live
  done
} | tee "$out.raw"
{
  cat "$out.raw"
  echo "## medians over the rounds"
  grep -v '^#' "$out.raw" | sort -k1,1 -k2,2n -k3,3g | awk '
    function flush() { if (n) printf "  %-16s N=%-5s %8.4f [%8.4f, %8.4f]\n", key1, key2, v[int((n + 1) / 2)], v[1], v[n]; n = 0 }
    { if ($1 != key1 || $2 != key2) { flush(); key1 = $1; key2 = $2 } v[++n] = $3 }
    END { flush() }'
} >"$out"
rm -f "$out.raw"
