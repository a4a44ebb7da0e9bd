#!/usr/bin/env bash
# The renderer beside FluidSynth on Debian's General MIDI bank (timgm6mb-soundfont):
# two songs rendered by VXI.dll (the bank imported on the fly by the renderer) and by
# FluidSynth (reverb and chorus off), then compared note by note: a few notes each of
# several presets, and a General MIDI song (piano, strings, flute, drums on channel 10,
# two velocities, a chord, the sustain pedal, a full pitch bend). A figure, not a test:
# results go to bench/sf2-compare.txt.
#   BUILD_ROOT=build bash tools/bench/run-sf2-compare.sh [bank.sf2]
# The smoke of the test suite renders the General MIDI song only, from binaries already
# built, and fails when the render does not play it as FluidSynth does:
#   BUILD_ROOT=build bash tools/bench/run-sf2-compare.sh --check [bank.sf2]
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
bank=${1:-/usr/share/sounds/sf2/TimGM6mb.sf2}

if [ $check = 0 ]; then
  bash scripts/setup.sh "$build_root" >/dev/null
  BUILD_ROOT="$build_root" bash scripts/build.sh --x64 vxi_dll vxi_render sf2_compare >/dev/null
  if ! command -v fluidsynth >/dev/null; then
    sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends fluidsynth >/dev/null
  fi
fi
for need in fluidsynth "$bank"; do
  if ! command -v "$need" >/dev/null && [ ! -f "$need" ]; then
    echo "run-sf2-compare: $need is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done

export WINEPREFIX="$build_root/wineprefix" WINEARCH=win64
# The smoke runs beside other tests in the same Wine prefix: only the bench stops the
# Wine server when it is done.
[ $check = 1 ] || trap '/usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT
wine() { scripts/wine-run "$@"; }
bin="$build_root/x64/bin"
work="$build_root/bench-sf2"
[ $check = 0 ] || work="$build_root/sf2-smoke"
mkdir -p "$work"
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

# Renders song $1 (song or gm-song) through both into $work/$1-{vxi,fluid}.wav.
render() {
  wine "$bin/sf2_compare.exe" "$1" "$(winpath "$work/$1.mid")"
  wine "$bin/vxi_render.exe" --plugin "$(winpath "$bin/VXI.dll")" --instrument "$(winpath "$bank")" \
    --midi "$(winpath "$work/$1.mid")" --out "$(winpath "$work/$1-vxi.wav")" >/dev/null
  fluidsynth -ni -q -R 0 -C 0 -r 44100 -F "$work/$1-fluid.wav" "$bank" "$work/$1.mid" >/dev/null 2>&1
}

if [ $check = 1 ]; then
  render gm-song
  wine "$bin/sf2_compare.exe" gm-compare "$(winpath "$work/gm-song-vxi.wav")" \
    "$(winpath "$work/gm-song-fluid.wav")" --check
  exit
fi

render song
render gm-song
out=bench/sf2-compare.txt
{
  echo "# BUILD_ROOT=build bash tools/bench/run-sf2-compare.sh $bank"
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), x86_64 build under $(/usr/lib/wine/wine64 --version), $(fluidsynth --version 2>/dev/null | head -1)"
  echo "VXI.dll (renderer, 512-sample blocks, the bank imported on the fly) beside FluidSynth (reverb and chorus off), 44100 Hz, velocity 100, 800 ms notes"
  wine "$bin/sf2_compare.exe" compare "$(winpath "$work/song-vxi.wav")" "$(winpath "$work/song-fluid.wav")"
  echo "fluid Hz: FluidSynth's pitch (autocorrelation over 150-750 ms of the note), vs key: its cents from the key;"
  echo "fluid dB: FluidSynth's RMS over the note (onset to release), dBFS;"
  echo "cents: VXI's pitch from FluidSynth's; onset ms: VXI's onset (first sample above 1 % of the note's peak) minus"
  echo "FluidSynth's; level dB: VXI's RMS over the note minus FluidSynth's, less the mean difference of all notes (the two"
  echo "output gains differ); band dB: RMS difference of the third-octave band levels (100 Hz-10 kHz, each relative to"
  echo "the note's total, bands more than 50 dB below the strongest held at -50 dB) of the held part."
  echo
  echo "The General MIDI song (channel 1 piano, 2 strings, 3 flute, 10 drums; each event in a slot of its own):"
  wine "$bin/sf2_compare.exe" gm-compare "$(winpath "$work/gm-song-vxi.wav")" "$(winpath "$work/gm-song-fluid.wav")"
  echo "vs want: FluidSynth's pitch in cents from the pitch the event should sound at (the bent flute two semitones up);"
  echo "cents, onset ms and level dB as above over the event's heard span (the pedal holds its note to 1200 ms, drums"
  echo "are heard for 500 ms, the open hi-hat 300 ms until the closed one cuts it); end ms: where each render's event"
  echo "falls for good 40 dB below its loudest 10 ms (and below -80 dBFS), VXI then FluidSynth; loudness envelope"
  echo "correlation: of the two renders' 20 ms RMS levels in dB over the whole song."
} | tee "$out"
