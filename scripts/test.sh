#!/usr/bin/env bash
# Builds the shipped 32-bit binaries and the test build, then runs every test under
# Wine with a private X server for the window tests.
#   scripts/test.sh [ctest arguments...]      (BUILD_ROOT=build by default)
#
# The deliverables are i686 binaries. The tests run against a 64-bit build of the same
# sources, because machines whose kernel runs no 32-bit code cannot start 32-bit Wine;
# the i686 build still compiles every library (with its layout checks) and is checked
# by the deliverables test.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

bash scripts/setup.sh "$build_root"

export WINEPREFIX="$build_root/wineprefix" WINEARCH=win64
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/vxi-ccache}

configure() { # arch dir extra...
  local arch=$1 dir=$2; shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch-mingw32.cmake" \
      -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  fi
}
configure i686 "$build_root/i686" -DVXI_BUILD_TESTS=OFF
configure x86_64 "$build_root/x64" -DVXI_BUILD_TESTS=ON -DVXI_I686_BIN_DIR="$build_root/i686/bin"
cmake --build "$build_root/i686"
cmake --build "$build_root/x64"

# A private X server for windows; one Wine server for the whole run.
display=""
for n in $(seq 91 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
/usr/lib/wine/wineserver64 -p 60 >/dev/null 2>&1 || true

cd "$build_root/x64"
ctest --output-on-failure -j "${TEST_JOBS:-$(nproc)}" "$@"
