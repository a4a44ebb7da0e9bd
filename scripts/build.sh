#!/usr/bin/env bash
# Installs what is missing and builds: the shipped 32-bit binaries (build/i686) and the
# 64-bit build that the tests and the tools run under Wine (build/x64).
#   scripts/build.sh                 both trees, everything
#   scripts/build.sh --x64 <target>...   only the named targets of the 64-bit tree
# BUILD_ROOT selects the build folder (build by default).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

bash scripts/setup.sh "$build_root"

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/vxi-ccache}
# Paths relative to the checkout, so that clones in other folders share the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}
# The sources are compiled with precompiled headers (cmake/Pch.cmake): the cache takes
# them only with these allowances, reads the compiler's dependency file instead of
# running the preprocessor again on a miss, and keeps the hashes of the large header
# images by inode instead of reading them for every source.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
export CCACHE_DEPEND=${CCACHE_DEPEND:-1} CCACHE_INODECACHE=${CCACHE_INODECACHE:-1}

configure() { # arch dir extra...
  local arch=$1 dir=$2; shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch-mingw32.cmake" \
      -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  else
    # Folders are added to the build when they exist, which no build file records:
    # configure again so that a folder new since the last build is built too.
    cmake "$dir" >/dev/null
  fi
}
# A precompiled header image that is about to be built again is removed first: with the
# old image beside the header the compiler cache reads it into the new image's key and
# misses, and a fresh image (GCC's are not reproducible) makes every source that uses it
# miss too. Without the old image the key is the one every clone computes.
drop_stale_pch() { # dir
  local dir=$1 gch
  for gch in $(ninja -C "$dir" -t targets all 2>/dev/null | sed -n 's/^\([^:]*cmake_pch\.hxx\.gch\):.*/\1/p'); do
    if [ -f "$dir/$gch" ] && ninja -C "$dir" -n "$gch" 2>/dev/null | grep -qF "Building CXX object $gch"; then
      rm -f "$dir/$gch"
    fi
  done
}
configure x86_64 "$build_root/x64" -DVXI_BUILD_TESTS=ON -DVXI_I686_BIN_DIR="$build_root/i686/bin"
if [ "${1:-}" = "--x64" ]; then
  shift
  drop_stale_pch "$build_root/x64"
  cmake --build "$build_root/x64" --target "$@"
  exit 0
fi
configure i686 "$build_root/i686" -DVXI_BUILD_TESTS=OFF
drop_stale_pch "$build_root/i686"
echo "build: the shipped 32-bit binaries (${build_root#"$here"/}/i686)"
cmake --build "$build_root/i686"
drop_stale_pch "$build_root/x64"
echo "build: the 64-bit build the tests run (${build_root#"$here"/}/x64)"
cmake --build "$build_root/x64"
# The hand-run prefix gets the binaries just built (not in CI, where no one runs them by hand).
if [ -z "${CI:-}" ]; then
  bash scripts/install-prefix.sh "$build_root" ||
    echo "build: the hand-run prefix was not prepared (see $build_root/install-prefix.log)" >&2
fi
