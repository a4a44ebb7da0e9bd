#!/usr/bin/env bash
# Installs the 64-bit build into a Wine prefix of its own the way the installer lays the
# product out, so that VXIx.exe and VXI.dll can be tried by hand as a user meets them:
#   <prefix>/drive_c/Program Files/Korvel/VXI/   VXI.dll, VXIx.exe, System\
#   .../VXI/Components/QFX.dll                    the built-in effects
#   HKCU\Software\Korvel\Instruments\VXI\Settings  InstallDirectory (the installation folder)
#   HKLM\SOFTWARE\Korvel\Instruments\VXIx          image (the instrument VXIx loads)
#   scripts/install-prefix.sh [build-root]
# The test prefix (build/wineprefix) is left as it is: tests start from a clean registry.
# scripts/setup.sh makes the prefix (build/wineprefix-app, a copy of the test prefix with
# its font replacements) and runs this once the binaries exist; scripts/build.sh runs it
# after every build, so the installation holds the binaries just built. The copy gets a
# user's settings back: the test prefix leaves its windows to Wine alone (the tests' X
# servers run no window manager), while on a desktop the window manager frames and places
# them as it does every other program's.
set -euo pipefail

build_root=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
bin="$build_root/x64/bin"
prefix="$build_root/wineprefix-app"

for f in VXI.dll VXIx.exe QFX.dll; do
  [ -f "$bin/$f" ] || { echo "install-prefix: $bin/$f is not built yet; nothing installed"; exit 0; }
done
if [ ! -f "$prefix/.vxi-ready" ]; then
  [ -f "$build_root/wineprefix/.vxi-ready" ] || { echo "install-prefix: run scripts/setup.sh first" >&2; exit 1; }
  echo "install-prefix: making the prefix $prefix"
  rm -rf "$prefix"
  cp -a "$build_root/wineprefix" "$prefix"
fi

folder="$prefix/drive_c/Program Files/Korvel/VXI"
mkdir -p "$folder/Components" "$folder/System"
for f in VXI.dll VXIx.exe; do cmp -s "$bin/$f" "$folder/$f" || cp -p "$bin/$f" "$folder/"; done
cmp -s "$bin/QFX.dll" "$folder/Components/QFX.dll" || cp -p "$bin/QFX.dll" "$folder/Components/"

winfolder='C:\Program Files\Korvel\VXI'
log="$build_root/install-prefix.log"
reg() { # add|delete <key> <arguments>...
  WINEPREFIX="$prefix" WINEARCH=win64 VXI_ISOLATE= "$here/scripts/wine-run" reg "$@" /f >>"$log" 2>&1 ||
    { echo "install-prefix: reg $1 $2 failed; what Wine printed:" >&2; tail -n 20 "$log" >&2; exit 1; }
}
# A user's window settings (also in a prefix made before the copy got them back).
if grep -qx '"Managed"="N"' "$prefix/user.reg" 2>/dev/null; then
  reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -w
fi
# The settings are written once (they never change); the files above follow every build.
[ -f "$prefix/.vxi-installed" ] && exit 0
: >"$log"
reg add 'HKCU\Software\Korvel\Instruments\VXI\Settings' /v InstallDirectory /t REG_SZ /d "$winfolder"
reg add 'HKLM\SOFTWARE\Korvel\Instruments\VXIx' /v image /t REG_SZ /d "$winfolder\\VXI.dll"
WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -w
touch "$prefix/.vxi-installed"
echo "install-prefix: installed into $folder (WINEPREFIX=$prefix)"
