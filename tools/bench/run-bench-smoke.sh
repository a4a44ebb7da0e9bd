#!/usr/bin/env bash
# The test suite's smoke of the benchmarks (ctest bench_smoke): every run-*-bench.sh
# with --smoke, each running its benchmark for about a second from what the build has
# made (the two native ones, beside FFTW and zita-convolver, are compiled here). It
# checks only that each runs and prints its table, never a figure: the machine running
# the tests is shared. The comparison with FluidSynth by ear is sf2_compare_smoke.
#   BUILD_ROOT=build bash tools/bench/run-bench-smoke.sh [<part>/<parts>]
# With <part>/<parts> (2/4) it runs every <parts>-th benchmark of the list from the
# <part>-th on: ctest runs the smoke as eight entries side by side (VXI_ISOLATE names each
# one's prefix), each far inside its time limit on a busy machine.
set -uo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"
part=1 parts=1
if [ $# -gt 0 ]; then
  [[ $1 =~ ^([0-9]+)/([0-9]+)$ ]] || { echo "run-bench-smoke: the part is <part>/<parts> (2/4), not $1" >&2; exit 2; }
  part=$((10#${BASH_REMATCH[1]})) parts=$((10#${BASH_REMATCH[2]}))
  [ "$part" -ge 1 ] && [ "$part" -le "$parts" ] || { echo "run-bench-smoke: no part $1" >&2; exit 2; }
fi
name=${VXI_ISOLATE:-bench_smoke}

# One private prefix, one Wine server and one X server for every smoke's programs: a
# fresh prefix and server cost about two seconds a program, as much as most smokes run.
# Sharing them is safe: no smoke changes a setting (the engine's start-up writes only its
# defaults), and each checks only that its program runs and prints its table. The private
# X server keeps the editor smokes' windows away from the tests running beside this one.
# wine-run makes the prefix afresh (a copy of the build's) and ends what ran in it.
WINEPREFIX="$build_root/wineprefix" WINEARCH=win64 VXI_ISOLATE=$name DISPLAY="" \
  scripts/wine-run hostname >/dev/null || exit 1
export VXI_BENCH_SMOKE_PREFIX
VXI_BENCH_SMOKE_PREFIX="$(realpath "$build_root/wineprefix")-isolated/$name"
xvfb_pid=""
end_smoke_prefix() {
  WINEPREFIX="$VXI_BENCH_SMOKE_PREFIX" /usr/lib/wine/wineserver64 -k >/dev/null 2>&1
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
}
trap end_smoke_prefix EXIT
trap 'exit 143' TERM INT
if command -v Xvfb >/dev/null 2>&1; then
  number_file="$VXI_BENCH_SMOKE_PREFIX/.display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s "$number_file" ] && break; sleep 0.05; done
  [ ! -s "$number_file" ] || export DISPLAY=":$(cat "$number_file")"
fi
WINEPREFIX="$VXI_BENCH_SMOKE_PREFIX" /usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1

failed=()
benches=(voice stream load strip effect conv-effect save wave editor-open render fft conv)
for ((i = part - 1; i < ${#benches[@]}; i += parts)); do
  bench=${benches[$i]}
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
echo "bench smoke: every benchmark of part $part/$parts ran and printed its table"
