#!/usr/bin/env bash
# The main job: renders a MIDI phrase through an instrument into a WAV file, the way a
# host plays VXI.dll. Installs and builds what is missing first, saying what it does.
#   scripts/render-demo.sh                          the demo phrase on the demo instrument
#   scripts/render-demo.sh <instrument> <song.mid> [out.wav] [vxi_render options...]
# Without arguments it makes the demo instrument (waves synthesized here) and the demo
# phrase in build/demo and writes build/demo/demo.wav. BUILD_ROOT selects the build.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

stage() { printf '==> %s\n' "$*"; }

if [ $# -ge 2 ]; then
  instrument=$1 song=$2 out=${3:-$build_root/demo/render.wav}
  shift $(( $# >= 3 ? 3 : 2 ))
  for f in "$instrument" "$song"; do [ -f "$f" ] || { echo "render-demo: no such file: $f" >&2; exit 1; }; done
fi

# Installing packages and creating the Wine prefix say what they do; on a prepared
# machine they are silent.
stage "Checking the tools (Debian packages) and the Wine prefix"
bash scripts/setup.sh "$build_root"

# The build's own lines go to a log inside the build folder; the console gets its
# progress in tenths.
log="$build_root/render-build.log"
targets=(vxi_dll vxi_render make_demo_instrument make_demo_phrase)
stage "Building ${targets[*]} (64-bit, log in ${log#"$here"/})"
BUILD_ROOT="$build_root" bash scripts/build-targets.sh "$log" "${targets[@]}"

# Each program runs in a private copy of the prefix with its own Wine server, which
# wine-run ends when the program ends; the shared prefix's server, and every program
# other jobs run in it (a test run, a soak), is never touched. The copy is named after
# this run, so two renders side by side do not share one either; an interrupted run ends
# its own server and removes its copy.
export WINEPREFIX="$build_root/wineprefix" WINEARCH=win64
isolate="render-demo-$$"
private="$WINEPREFIX-isolated/$isolate"
trap 'WINEPREFIX="$private" /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true; rm -rf "$private"' EXIT
bin="$build_root/x64/bin"
# Windows programs see the Linux file system as drive Z:.
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

if [ -z "${instrument:-}" ]; then
  demo="$build_root/demo"
  mkdir -p "$demo"
  instrument="$demo/demo.vxa" song="$demo/phrase.mid" out="$demo/demo.wav"
  stage "Making the demo instrument (synthesized waves) and the demo phrase in ${demo#"$here"/}"
  VXI_ISOLATE=$isolate scripts/wine-run "$bin/make_demo_instrument.exe" "$(winpath "$instrument")" >/dev/null
  VXI_ISOLATE=$isolate scripts/wine-run "$bin/make_demo_phrase.exe" "$(winpath "$song")" >/dev/null
fi
mkdir -p "$(dirname "$out")"
stage "Rendering $song through VXI.dll with $instrument"
# A crash or a render that writes nothing must fail the command: the renderer's exit
# status is checked, and so is a WAV file newer than the start of this render.
stamp="$build_root/.render-started"
touch "$stamp"
rc=0
VXI_ISOLATE=$isolate scripts/wine-run "$bin/vxi_render.exe" --plugin "$(winpath "$bin/VXI.dll")" \
  --instrument "$(winpath "$instrument")" --midi "$(winpath "$song")" --out "$(winpath "$out")" \
  --label "$out" "$@" || rc=$?
if [ $rc -ne 0 ]; then
  echo "render-demo: the render failed (exit status $rc); no WAV file was written" >&2
  exit 1
fi
if [ ! -s "$out" ] || [ "$out" -ot "$stamp" ]; then
  echo "render-demo: the renderer reported success but wrote no WAV file at $out" >&2
  exit 1
fi
echo "WAV file: $(realpath "$out")"
