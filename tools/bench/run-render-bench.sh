#!/usr/bin/env bash
# The renderer's speed on the demo instrument beside FluidSynth on the same waves
# (exported as a SoundFont 2 bank) and the same MIDI, with FluidSynth's 7th-order
# interpolation. A figure, not a test: results go to bench/render.txt.
#   BUILD_ROOT=build bash tools/bench/run-render-bench.sh [seconds]
# For N = 64 and 256 voices: a chord of N notes held `seconds` (20 by default), each
# program run three times, the best CPU time kept. The real-time factor is audio
# seconds per CPU second (higher is faster). FluidSynth's start-up and bank loading are
# taken out by subtracting a run of a one-note song.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"
seconds=${1:-20}

BUILD_ROOT="$build_root" bash scripts/build.sh --x64 vxi_dll vxi_render make_demo_instrument make_demo_phrase \
  instrument_to_sf2 >/dev/null
if ! command -v fluidsynth >/dev/null; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends fluidsynth >/dev/null
fi

# A prefix of the benchmark's own, with the engine's voice limits raised above the
# largest chord.
export WINEPREFIX="$build_root/wineprefix-bench" WINEARCH=win64
if [ ! -d "$WINEPREFIX" ]; then cp -a "$build_root/wineprefix" "$WINEPREFIX"; fi
trap '/usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT
wine() { scripts/wine-run "$@"; }
key='HKLM\SOFTWARE\Korvel\Instruments\VXI\Lumora\Settings'
wine reg add "$key" /v Polyphony /t REG_DWORD /d 1024 /f >/dev/null
wine reg add "$key" /v PolyphonyRoof /t REG_DWORD /d 1024 /f >/dev/null

bin="$build_root/x64/bin"
work="$build_root/bench-render"
mkdir -p "$work"
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
wine "$bin/make_demo_instrument.exe" "$(winpath "$work/demo.vxa")" >/dev/null
wine "$bin/instrument_to_sf2.exe" "$(winpath "$work/demo.vxa")" "$(winpath "$work/demo.sf2")" >/dev/null
wine "$bin/make_demo_phrase.exe" "$(winpath "$work/one.mid")" --chord 1 --seconds 0.1 >/dev/null
printf 'interp 7\n' > "$work/interp7.cmd"

vxi_cpu() { # song -> best CPU seconds of the render loop
  local best=""
  for _ in 1 2 3; do
    local line
    line=$(wine "$bin/vxi_render.exe" --plugin "$(winpath "$bin/VXI.dll")" --instrument "$(winpath "$work/demo.vxa")" \
      --midi "$(winpath "$1")" --out "$(winpath "$work/vxi.wav")" --tail 0.5 | grep 'CPU time')
    local t; t=$(sed -E 's/rendered with ([0-9.]+) s.*/\1/' <<<"$line")
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}
fluid_cpu() { # song -> best CPU seconds of the whole fluidsynth run
  local best=""
  for _ in 1 2 3; do
    local t
    /usr/bin/time -o "$work/time.txt" -f '%U %S' fluidsynth -ni -q -R 0 -C 0 -o synth.polyphony=1024 -r 44100 \
           -f "$work/interp7.cmd" -F "$work/fluid.wav" "$work/demo.sf2" "$1" >/dev/null 2>&1
    t=$(tail -1 "$work/time.txt" | awk '{ print $1 + $2 }')
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}

fluid_base=$(fluid_cpu "$work/one.mid")
out=bench/render.txt
{
  echo "# BUILD_ROOT=build bash tools/bench/run-render-bench.sh $seconds"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), x86_64 build under $(/usr/lib/wine/wine64 --version), $(fluidsynth --version 2>/dev/null | head -1)"
  echo "demo instrument, a chord of N notes held ${seconds} s (+0.5 s tail), 44100 Hz; VXI: 8-tap interpolation, renderer at 512-sample blocks; FluidSynth: 7th-order interpolation, reverb and chorus off, its start-up (${fluid_base} s) subtracted"
  printf '%6s %12s %12s %12s %12s %8s\n' voices "vxi cpu s" "vxi x rt" "fluid cpu s" "fluid x rt" ratio
  for n in 64 256; do
    wine "$bin/make_demo_phrase.exe" "$(winpath "$work/chord$n.mid")" --chord "$n" --seconds "$seconds" >/dev/null
    v=$(vxi_cpu "$work/chord$n.mid")
    f=$(fluid_cpu "$work/chord$n.mid")
    # Each program's own audio length: FluidSynth renders until its released voices end.
    va=$(( ($(stat -c %s "$work/vxi.wav") - 44) / 4 ))
    fa=$(( ($(stat -c %s "$work/fluid.wav") - 44) / 4 ))
    awk -v n="$n" -v v="$v" -v f="$f" -v base="$fluid_base" -v va="$va" -v fa="$fa" 'BEGIN {
      va /= 44100; fa /= 44100; f -= base; if (f <= 0) f = 0.001; if (v <= 0) v = 0.001;
      printf "%6d %12.3f %12.1f %12.3f %12.1f %8.2f\n", n, v, va / v, f, fa / f, (fa / f > 0) ? (va / v) / (fa / f) : 0 }'
  done
  echo "x rt: seconds of audio per CPU second, each program's own WAV length; ratio: VXI's x rt over FluidSynth's (above 1: VXI is faster)"
} | tee "$out"
