#!/usr/bin/env bash
# The renderer beside FluidSynth on Debian's General MIDI bank (timgm6mb-soundfont):
# the same song, a few notes each of several presets, rendered by VXI.dll (the bank
# imported on the fly by the renderer) and by FluidSynth (reverb and chorus off), then
# compared note by note. A figure, not a test: results go to bench/sf2-compare.txt.
#   BUILD_ROOT=build bash tools/bench/run-sf2-compare.sh [bank.sf2]
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"
bank=${1:-/usr/share/sounds/sf2/TimGM6mb.sf2}

bash scripts/setup.sh "$build_root" >/dev/null
BUILD_ROOT="$build_root" bash scripts/build.sh --x64 vxi_dll vxi_render sf2_compare >/dev/null
if ! command -v fluidsynth >/dev/null; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends fluidsynth >/dev/null
fi

export WINEPREFIX="$build_root/wineprefix" WINEARCH=win64
trap '/usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT
wine() { scripts/wine-run "$@"; }
bin="$build_root/x64/bin"
work="$build_root/bench-sf2"
mkdir -p "$work"
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

wine "$bin/sf2_compare.exe" song "$(winpath "$work/song.mid")"
wine "$bin/vxi_render.exe" --plugin "$(winpath "$bin/VXI.dll")" --instrument "$(winpath "$bank")" \
  --midi "$(winpath "$work/song.mid")" --out "$(winpath "$work/vxi.wav")" >/dev/null
fluidsynth -ni -q -R 0 -C 0 -r 44100 -F "$work/fluid.wav" "$bank" "$work/song.mid" >/dev/null 2>&1

out=bench/sf2-compare.txt
{
  echo "# BUILD_ROOT=build bash tools/bench/run-sf2-compare.sh $bank"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), x86_64 build under $(/usr/lib/wine/wine64 --version), $(fluidsynth --version 2>/dev/null | head -1)"
  echo "VXI.dll (renderer, 512-sample blocks, the bank imported on the fly) beside FluidSynth (reverb and chorus off), 44100 Hz, velocity 100, 800 ms notes"
  wine "$bin/sf2_compare.exe" compare "$(winpath "$work/vxi.wav")" "$(winpath "$work/fluid.wav")"
  echo "fluid Hz: FluidSynth's pitch (autocorrelation over 150-750 ms of the note), vs key: its cents from the key;"
  echo "fluid dB: FluidSynth's RMS over the note (onset to release), dBFS;"
  echo "cents: VXI's pitch from FluidSynth's; onset ms: VXI's onset (first sample above 1 % of the note's peak) minus"
  echo "FluidSynth's; level dB: VXI's RMS over the note minus FluidSynth's, less the mean difference of all notes (the two"
  echo "output gains differ); band dB: RMS difference of the third-octave band levels (100 Hz-10 kHz, each relative to"
  echo "the note's total, bands more than 50 dB below the strongest held at -50 dB) of the held part."
} | tee "$out"
