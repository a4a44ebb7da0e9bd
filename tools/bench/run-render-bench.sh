#!/usr/bin/env bash
# The renderer's speed on the demo instrument beside FluidSynth on the same waves
# (exported as a SoundFont 2 bank) and the same MIDI, with FluidSynth's 7th-order
# interpolation. A figure, not a test: results go to bench/render.txt.
#   BUILD_ROOT=build bash tools/bench/run-render-bench.sh [seconds [rounds]]   (30 s, 5 rounds)
#   BUILD_ROOT=build bash tools/bench/run-render-bench.sh --smoke   (the test suite's smoke: 16 notes for
#     half a second, one round, from what is built; nothing written under bench/)
# For N = 64, 256 and 1,024 voices: a chord of N notes held `seconds`. Like with like:
#   - both filter: FluidSynth's voices always run its low-pass, so the demo instrument is
#     made with the voice filter on (wide open) for VXI;
#   - both render the same length: FluidSynth renders until its released voices have
#     ended, and VXI is given a tail that makes its file as long, so each is credited
#     the same audio;
#   - the two alternate in rounds on one CPU (the first this script may use), and the
#     ratio is taken within each round: its median and range over the rounds.
# The real-time factor is audio seconds per CPU second (higher is faster). VXI's time is
# its render loop's; FluidSynth's start-up and bank loading are taken out by subtracting
# a run of a one-note song in the same round.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  shift
fi
seconds=${1:-30}
rounds=${2:-5}
counts=(64 256 1024)
if [ $smoke = 1 ]; then
  seconds=0.5
  rounds=1
  counts=(16)
  . tools/bench/run-bench.sh
else
  BUILD_ROOT="$build_root" bash scripts/build.sh --x64 vxi_dll vxi_render make_demo_instrument make_demo_phrase \
    instrument_to_sf2 >/dev/null
  if ! command -v fluidsynth >/dev/null; then
    sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends fluidsynth >/dev/null
  fi
fi
cpu=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
pin() { taskset -c "$cpu" "$@"; }

bin="$build_root/x64/bin"
if [ $smoke = 1 ]; then
  # The smoke's prefix (smoke_wine_env); the engine's default voice limits hold the
  # smoke's chord.
  smoke_wine_env render
  work="$build_root/bench-smoke/render"
else
  # A prefix of the benchmark's own, with the engine's voice limits raised above the
  # largest chord.
  export WINEPREFIX="$build_root/wineprefix-bench" WINEARCH=win64
  if [ ! -d "$WINEPREFIX" ]; then cp -a "$build_root/wineprefix" "$WINEPREFIX"; fi
  trap '/usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT
  work="$build_root/bench-render"
fi
wine() { pin scripts/wine-run "$@"; }
if [ $smoke = 0 ]; then
  key='HKLM\SOFTWARE\Korvel\Instruments\VXI\Lumora\Settings'
  wine reg add "$key" /v Polyphony /t REG_DWORD /d 1024 /f >/dev/null
  wine reg add "$key" /v PolyphonyRoof /t REG_DWORD /d 1024 /f >/dev/null
fi

mkdir -p "$work"
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
wine "$bin/make_demo_instrument.exe" "$(winpath "$work/demo.vxa")" --filtered >/dev/null
wine "$bin/instrument_to_sf2.exe" "$(winpath "$work/demo.vxa")" "$(winpath "$work/demo.sf2")" >/dev/null
wine "$bin/make_demo_phrase.exe" "$(winpath "$work/one.mid")" --chord 1 --seconds 0.1 >/dev/null
printf 'interp 7\n' > "$work/interp7.cmd"

frames() { [ -f "$1" ] && echo $(( ($(stat -c %s "$1") - 44) / 4 )); }
vxi_cpu() { # song tail -> CPU seconds of the render loop; the file is $work/vxi.wav
  local line
  line=$(pin scripts/wine-run "$bin/vxi_render.exe" --plugin "$(winpath "$bin/VXI.dll")" \
    --instrument "$(winpath "$work/demo.vxa")" --midi "$(winpath "$1")" --out "$(winpath "$work/vxi.wav")" \
    --tail "$2" | grep 'CPU time')
  sed -E 's/rendered with ([0-9.]+) s.*/\1/' <<<"$line"
}
fluid_cpu() { # song -> CPU seconds of the whole fluidsynth run; the file is $work/fluid.wav
  local t
  t=$( { TIMEFORMAT='%3U %3S'; time pin fluidsynth -ni -q -R 0 -C 0 -o synth.polyphony=1024 -r 44100 \
    -f "$work/interp7.cmd" -F "$work/fluid.wav" "$work/demo.sf2" "$1" >/dev/null 2>&1; } 2>&1)
  awk '{ print $1 + $2 }' <<<"$t"
}

table() {
  echo "demo instrument (voice filter on, wide open), a chord of N notes held ${seconds} s, 44100 Hz, $rounds rounds on CPU $cpu;"
  echo "VXI: 8-tap interpolation, renderer at 512-sample blocks, a tail that makes its file as long as FluidSynth's;"
  echo "FluidSynth: 7th-order interpolation, reverb and chorus off, its start-up (a one-note song in the same round) subtracted"
  printf '%6s %9s %12s %12s %12s %12s %8s %6s %6s\n' voices "audio s" "vxi cpu s" "vxi x rt" "fluid cpu s" \
    "fluid x rt" ratio min max
  for n in "${counts[@]}"; do
    rm -f "$work/vxi.wav" "$work/fluid.wav"
    wine "$bin/make_demo_phrase.exe" "$(winpath "$work/chord$n.mid")" --chord "$n" --seconds "$seconds" >/dev/null
    local results=() r
    for r in $(seq 1 "$rounds"); do
      local base f tail v fa va
      base=$(fluid_cpu "$work/one.mid")
      f=$(fluid_cpu "$work/chord$n.mid")
      fa=$(frames "$work/fluid.wav")
      # VXI renders the song (its last note-off at `seconds`) and then the tail.
      tail=$(awk -v fa="$fa" -v s="$seconds" 'BEGIN { t = fa / 44100 - s; printf "%.3f", (t > 0 ? t : 0) }')
      v=$(vxi_cpu "$work/chord$n.mid" "$tail")
      va=$(frames "$work/vxi.wav")
      if [ -z "$base" ] || [ -z "$f" ] || [ -z "$v" ] || [ "${fa:-0}" -le 0 ] || [ "${va:-0}" -le 0 ]; then
        echo "N=$n: a render failed (see the messages above)" >&2
        return 1
      fi
      results+=("$(awk -v f="$f" -v base="$base" -v v="$v" -v fa="$fa" -v va="$va" 'BEGIN {
        f -= base; if (f <= 0) f = 0.001; if (v <= 0) v = 0.001; print f, v, fa / 44100, va / 44100 }')")
    done
    printf '%s\n' "${results[@]}" | awk -v n="$n" '
      { f[NR] = $1; v[NR] = $2; fa = $3; va = $4; q[NR] = ($4 / $2) / ($3 / $1) }
      function median(a, k,   i, j, t) {
        for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
      }
      END {
        k = NR; mf = median(f, k); mv = median(v, k); mq = median(q, k)
        if (va - fa > 0.02 || fa - va > 0.02) printf "# N=%d: the two files differ in length: VXI %.3f s, FluidSynth %.3f s\n", n, va, fa
        printf "%6d %9.2f %12.3f %12.1f %12.3f %12.1f %8.2f %6.2f %6.2f\n", n, fa, mv, va / mv, mf, fa / mf, mq, q[1], q[k]
      }'
  done
  echo "x rt: seconds of audio per CPU second (medians over the rounds); ratio: VXI's x rt over FluidSynth's within a"
  echo "round, median [min, max] (above 1: VXI is faster)"
}

if [ $smoke = 1 ]; then
  smoke_check render_bench '^ +16 +[0-9.]+ +[0-9.]+ ' table
  exit
fi
out=bench/render.txt
{
  echo "# BUILD_ROOT=build bash tools/bench/run-render-bench.sh $seconds $rounds"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), x86_64 build under $(/usr/lib/wine/wine64 --version), $(fluidsynth --version 2>/dev/null | head -1)"
  table
} | tee "$out.tmp"
. tools/bench/run-bench.sh
keep_earlier_figures "$out"
