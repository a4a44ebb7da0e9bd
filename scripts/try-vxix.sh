#!/usr/bin/env bash
# Starts the stand-alone host VXIx.exe under Wine, with sound, the way a newcomer tries it
# from a fresh clone. Installs and builds what is missing first, saying what it does:
#   - the Debian packages and the Wine prefixes (scripts/setup.sh);
#   - VXI.dll, VXIx.exe, QFX.dll, the project's test audio driver and the demo instrument
#     maker (64-bit, as everything run by hand on this kind of machine);
#   - the hand-run prefix build/wineprefix-app with the product installed as the installer
#     lays it out (scripts/install-prefix.sh);
#   - the test audio driver registered in that prefix: Wine brings no ASIO driver and no
#     kernel-streaming device, and VXIx plays through one or the other. The driver is a
#     test target of this project (tests/platform/asio/testdriver), a development
#     convenience under Wine that is never shipped: it takes what VXIx plays at the pace
#     of a timer and sends it to no loudspeaker;
#   - the two demo instruments in build/demo (scripts/render-demo.sh makes the first too):
#     demo.vxa, and demo-room.vxa, which carries an impulse set of a synthesized room for
#     the convolution effect.
# Then it starts VXIx.exe with VXI.dll and waits until it is closed. What VXIx.exe and
# Wine print meanwhile (the audio driver's trace, the sound system's search for cards)
# goes to build/vxix.log; the end of it is shown when VXIx.exe ends with a failure.
# Options given are passed on to VXIx.exe ("-config" shows only the configuration).
#   scripts/try-vxix.sh [VXIx options...]
# BUILD_ROOT selects the build. It needs an X display (DISPLAY) for the windows.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

stage() { printf '==> %s\n' "$*"; }

stage "Checking the tools (Debian packages) and the Wine prefixes"
bash scripts/setup.sh "$build_root"

log="$build_root/try-vxix-build.log"
targets=(vxi_dll vxix qfx_dll test_asio_driver make_demo_instrument)
stage "Building ${targets[*]} (64-bit, log in ${log#"$here"/})"
BUILD_ROOT="$build_root" bash scripts/build-targets.sh "$log" "${targets[@]}"

stage "Installing VXI into the hand-run prefix ${build_root#"$here"/}/wineprefix-app"
bash scripts/install-prefix.sh "$build_root"
prefix="$build_root/wineprefix-app"
[ -f "$prefix/.vxi-installed" ] || { echo "try-vxix: the prefix $prefix was not prepared" >&2; exit 1; }
bin="$build_root/x64/bin"
run() { WINEPREFIX="$prefix" WINEARCH=win64 VXI_ISOLATE='' "$here/scripts/wine-run" "$@"; }

# The driver is copied after every build and registered once (its registration names the
# copy, which keeps its place).
driver_folder="$prefix/drive_c/Program Files/VXI Test Driver"
driver_win='C:\Program Files\VXI Test Driver\TestAsioDriver.dll'
mkdir -p "$driver_folder"
cmp -s "$bin/TestAsioDriver.dll" "$driver_folder/TestAsioDriver.dll" ||
  cp -p "$bin/TestAsioDriver.dll" "$driver_folder/"
if [ ! -f "$prefix/.vxi-test-driver" ]; then
  stage "Registering the test audio driver \"VXI Test Driver\" in the prefix (not shipped)"
  reglog="$build_root/try-vxix-driver.log"
  if ! run regsvr32 /s "$driver_win" >"$reglog" 2>&1; then
    echo "try-vxix: the test driver could not be registered; what Wine printed:" >&2
    tail -n 20 "$reglog" >&2
    exit 1
  fi
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -w
  touch "$prefix/.vxi-test-driver"
fi

# Windows programs see the Linux file system as drive Z:.
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
demo="$build_root/demo"
mkdir -p "$demo"
for made in demo.vxa:"" demo-room.vxa:--room; do
  file=${made%%:*} option=${made#*:}
  if [ ! -s "$demo/$file" ] || [ "$demo/$file" -ot "$bin/make_demo_instrument.exe" ]; then
    stage "Making the demo instrument ${demo#"$here"/}/$file"
    # shellcheck disable=SC2086
    run "$bin/make_demo_instrument.exe" "$(winpath "$demo/$file")" $option >/dev/null
  fi
done

if [ -z "${DISPLAY:-}" ]; then
  echo "try-vxix: no X display (DISPLAY is not set): VXIx.exe has nowhere to show its window" >&2
  exit 1
fi
hostlog="$build_root/vxix.log"
stage "Starting VXIx.exe (close its window, or System > Exit, to end; its log in ${hostlog#"$here"/})"
echo "    the demo instruments: $(winpath "$demo/demo.vxa") and $(winpath "$demo/demo-room.vxa")"
folder='C:\Program Files\Korvel\VXI'
rc=0
run "$folder\\VXIx.exe" "-p$folder\\VXI.dll" "$@" >"$hostlog" 2>&1 || rc=$?
if [ $rc -ne 0 ]; then
  echo "try-vxix: VXIx.exe ended with exit status $rc; the end of $hostlog:" >&2
  tail -n 20 "$hostlog" >&2
  exit "$rc"
fi
