#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages (only what is
# missing) and prepares the private Wine prefix of the test build.
#   scripts/setup.sh [build-root]
set -euo pipefail

build_root=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac

packages=(wine wine64 g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
          xvfb xauth ninja-build cmake googletest fonts-liberation2 ccache
          clang-format clang-tidy libfftw3-dev libzita-convolver-dev python3
          timgm6mb-soundfont fluidsynth g++ strace)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$build_root"
prefix="$build_root/wineprefix"
export WINEPREFIX="$prefix" WINEARCH=win64
if [ ! -f "$prefix/.vxi-ready" ]; then
  echo "setup: creating the Wine prefix in $prefix"
  log="$build_root/setup-wine.log"
  : >"$log"
  for attempt in 1 2; do
    rm -rf "$prefix"
    "$here/scripts/wine-run" wineboot -i >>"$log" 2>&1 || true
    /usr/lib/wine/wineserver64 -w >>"$log" 2>&1 || true
    [ -f "$prefix/system.reg" ] && break
    # A server left over from an ended run can hold the prefix: end it and try again.
    echo "setup: wineboot made no registry (attempt $attempt)" >&2
    /usr/lib/wine/wineserver64 -k >>"$log" 2>&1 || true
    sleep 2
  done
  if [ ! -f "$prefix/system.reg" ]; then
    echo "setup: the Wine prefix was not created; what Wine printed:" >&2
    tail -n 40 "$log" >&2
    df -h "$build_root" >&2 || true
    exit 1
  fi
  # GDI+ finds no Arial, MS Sans Serif or Tahoma in a fresh prefix: map them to Liberation Sans.
  for face in "Arial" "MS Sans Serif" "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2"; do
    "$here/scripts/wine-run" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
      /v "$face" /t REG_SZ /d "Liberation Sans" /f >>"$log" 2>&1 ||
      { echo "setup: cannot map the font $face; what Wine printed:" >&2; tail -n 40 "$log" >&2; exit 1; }
  done
  /usr/lib/wine/wineserver64 -w
  touch "$prefix/.vxi-ready"
fi

# In a developer's clone, the pre-commit hook puts the tidy record of a change into the
# change's own commit (scripts/hooks/pre-commit). CI makes no commits.
if [ -z "${CI:-}" ] && git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
  [ -z "$(git -C "$here" config core.hooksPath)" ]; then
  git -C "$here" config core.hooksPath scripts/hooks
fi
