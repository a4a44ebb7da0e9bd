#!/usr/bin/env bash
# Builds the 64-bit tree and runs the streaming benchmark under Wine twice, writing its
# figures to bench/streams.txt:
#   1. with the instrument file in the page cache (written by the run, then read once
#      more with cat), every N in one program run;
#   2. with the file cold: before each N the file's pages are dropped from the page
#      cache (sync, then posix_fadvise DONTNEED) and fincore checks that they are gone.
#   tools/bench/run-stream-bench.sh [seconds [N ...]]
#   (BUILD_ROOT=build by default; defaults: 5 s; 64 128 256 512 1024 2048)
#   tools/bench/run-stream-bench.sh --smoke   (the test suite's smoke: 64 voices for 1 s, nothing written)
# N runs up to 4,064 (the engine's voice table, less the allocator's spare voices); the
# instrument file holds at most 2 GB, so N = 4,064 needs seconds of 2.4 at most.
#
# The instrument file (one wave per voice, about 1.6 GB for 2048 voices of 5 s) is kept
# in <build root>/bench-streams and removed at the end. Run it on a quiet machine.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

if [ "${1:-}" = "--smoke" ]; then
  . tools/bench/run-bench.sh
  smoke_bench stream_bench '^largest N kept fed in real time: ' --seconds 1 64
  exit
fi
seconds=${1:-5}
[ $# -gt 0 ] && shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(64 128 256 512 1024 2048)
most=$(printf '%s\n' "${counts[@]}" | sort -n | tail -1)

# Installs what is missing, prepares the Wine prefix and builds only what this needs.
BUILD_ROOT="$build_root" bash scripts/build.sh --x64 stream_bench

work="$build_root/bench-streams"
mkdir -p "$work"
file="$work/streams.vxi"
shown=${file#"$here"/}   # committed results name paths inside the checkout relatively
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
out="$here/bench/streams.txt"
trap 'rm -f "$out.tmp" "$file"' EXIT
mkdir -p "$(dirname "$out")"
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //' || true)
disk=$(df --output=source "$work" | tail -1)
export WINEPREFIX="$build_root/wineprefix" WINEARCH=win64 VXI_ISOLATE=stream_bench
bench() { "$here/scripts/wine-run" "$build_root/x64/bin/stream_bench.exe" "$@"; }

evict() {
  sync
  python3 -c 'import os,sys; fd=os.open(sys.argv[1], os.O_RDONLY); os.posix_fadvise(fd,0,0,os.POSIX_FADV_DONTNEED); os.close(fd)' "$file"
  if command -v fincore >/dev/null; then
    local res; res=$(fincore --bytes --noheadings --output RES "$file" | tr -d ' ')
    echo "# pages of the file in the page cache before the run: $res bytes"
    if [ "${res:-0}" -gt $((64 * 1024 * 1024)) ]; then
      echo "the file's pages could not be dropped from the page cache" >&2
      exit 1
    fi
  fi
}

{
  echo "# tools/bench/run-stream-bench.sh $seconds ${counts[*]}"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), ${cpu:-unknown CPU}, $(nproc) cores, file on $disk, x86_64 build under $(/usr/lib/wine/wine64 --version 2>/dev/null || echo Wine)"
  echo
  echo "## 1. instrument file in the page cache"
  echo "# stream_bench --seconds $seconds --file $shown ${counts[*]}  (the file written by this run, then cat > /dev/null)"
  bench --seconds "$seconds" --file "$(winpath "$file")" --write-only "$most"
  cat "$file" >/dev/null
  command -v fincore >/dev/null && echo "# $(fincore --bytes --noheadings --output RES,SIZE "$file" | awk '{print "page cache holds " $1 " of " $2 " bytes"}')"
  bench --seconds "$seconds" --file "$(winpath "$file")" --reuse "${counts[@]}"
  echo
  echo "## 2. instrument file cold (its pages dropped before each program run)"
  header=()
  for n in "${counts[@]}"; do
    evict
    echo "# stream_bench --seconds $seconds --file $shown --reuse --paced $n (waves of voices 0..$((most - 1)) present)"
    bench --seconds "$seconds" --file "$(winpath "$file")" --reuse --paced "${header[@]}" "$n" | grep -v '^largest'
    header=(--no-header)
  done
  for n in "$most"; do
    evict
    echo "# stream_bench --seconds $seconds --file $shown --reuse --flat-out $n"
    bench --seconds "$seconds" --file "$(winpath "$file")" --reuse --flat-out --no-header "$n"
  done
} | tee "$out.tmp"
. tools/bench/run-bench.sh
keep_earlier_figures "$out"
echo "written: $out"
