#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages (only what is
# missing) and prepares the private Wine prefix of the test build.
#   scripts/setup.sh [build-root]
set -euo pipefail

build_root=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac

# fonts-wine: the faces Wine draws its windows' caption buttons and its own dialogs with
# (without it the buttons show the letters of the symbol face's code points); wine only
# recommends it, and recommendations are not installed here.
packages=(wine wine64 fonts-wine g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
          xvfb xauth ninja-build cmake googletest fonts-liberation2 ccache
          clang-format clang-tidy libfftw3-dev libzita-convolver-dev python3
          timgm6mb-soundfont fluidsynth g++ strace)

mkdir -p "$build_root"

# Installs Debian packages: install_packages <package>... A desktop's automatic updates
# often hold the package manager's lock: apt waits for it up to lock_wait seconds (for
# the package lists too, which apt's own wait does not cover). What apt says goes to
# setup-apt.log in the build folder; when installing fails, the end of it is shown with
# what failed and what to run.
lock_wait=${VXI_APT_LOCK_WAIT:-300}
install_packages() {
  local sudo="" rc=0 log="$build_root/setup-apt.log" started=$SECONDS
  [ "$(id -u)" = 0 ] || sudo=sudo
  : >"$log"
  while :; do
    rc=0
    $sudo apt-get -o DPkg::Lock::Timeout="$lock_wait" update -qq >>"$log" 2>&1 || rc=$?
    [ $rc -ne 0 ] && grep -q 'lists/lock' "$log" && [ $((SECONDS - started)) -lt "$lock_wait" ] || break
    echo "setup: another program is updating the package lists; waiting for it" >>"$log"
    sleep 5
  done
  if [ $rc -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout="$lock_wait" install -y -qq \
      --no-install-recommends "$@" >>"$log" 2>&1 || rc=$?
  fi
  [ $rc -ne 0 ] || return 0
  {
    echo "setup: installing the Debian packages failed (apt-get ended with status $rc): $*"
    echo "setup: what apt-get said (all of it in $log):"
    tail -n 12 "$log" | sed 's/^/    /'
    if grep -q 'Could not get lock\|Unable to acquire\|Unable to lock' "$log"; then
      echo "setup: another program held the package manager for longer than $lock_wait s (often the"
      echo "       desktop's automatic updates); let it finish, then run this command again."
    fi
    echo "setup: to install them yourself: sudo apt-get install --no-install-recommends $*"
    echo "       then run this command again."
  } >&2
  exit 1
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  install_packages "${missing[@]}"
fi

# A value under HKCU in the prefix $WINEPREFIX: prefix_value <log> <loader> <server> <key>
# <name> <data>. Each reg starts the prefix's Wine server anew when the one before has
# just ended; on a fresh machine one of them once failed with nothing printed (its server
# ending as it connected): it is tried again once that server is gone.
prefix_value() {
  local log=$1 loader=$2 server=$3 key=$4 name=$5 data=$6 attempt
  for attempt in 1 2 3; do
    WINEDEBUG=-all "$loader" reg add "HKCU\\Software\\Wine\\$key" /v "$name" /t REG_SZ /d "$data" /f \
      >>"$log" 2>&1 && return 0
    echo "setup: reg add $key $name failed (attempt $attempt)" >>"$log"
    "$server" -w >>"$log" 2>&1 || true
    sleep 1
  done
  echo "setup: cannot set $key\\$name in $WINEPREFIX; what Wine printed:" >&2
  tail -n 40 "$log" >&2
  exit 1
}

# A private Wine prefix: make_prefix <folder> <win64|win32> <loader> <server> [plain]. GDI+
# finds no Arial, MS Sans Serif or Tahoma in a fresh prefix: they are mapped to Liberation
# Sans, unless "plain" asks for the prefix as a fresh machine has it (no replacements).
# The tests' X servers run no window manager: Wine, which leaves its top-level windows to
# one by default, waited two seconds at every window shown for a manager to take it (a
# tenth of a second a test became two). The prefixes' windows are Wine's own to place.
make_prefix() {
  local prefix=$1 arch=$2 loader=$3 server=$4 plain=${5:-} log attempt face
  log="$build_root/setup-wine-$arch${plain:+-$plain}.log"
  export WINEPREFIX="$prefix" WINEARCH=$arch WINELOADER=$loader
  if [ -f "$prefix/.vxi-ready" ]; then
    # A prefix made before its windows were Wine's own.
    if ! grep -qx '"Managed"="N"' "$prefix/user.reg" 2>/dev/null; then
      prefix_value "$log" "$loader" "$server" 'X11 Driver' Managed N
      "$server" -w
    fi
    return 0
  fi
  echo "setup: creating the Wine prefix in $prefix"
  : >"$log"
  for attempt in 1 2; do
    rm -rf "$prefix"
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$loader" wineboot -i >>"$log" 2>&1 || true
    "$server" -w >>"$log" 2>&1 || true
    [ -f "$prefix/system.reg" ] && break
    # A server left over from an ended run can hold the prefix: end it and try again.
    echo "setup: wineboot made no registry (attempt $attempt)" >&2
    "$server" -k >>"$log" 2>&1 || true
    sleep 2
  done
  if [ ! -f "$prefix/system.reg" ]; then
    echo "setup: the Wine prefix was not created; what Wine printed:" >&2
    tail -n 40 "$log" >&2
    df -h "$build_root" >&2 || true
    exit 1
  fi
  if [ -z "$plain" ]; then
    for face in "Arial" "MS Sans Serif" "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2"; do
      prefix_value "$log" "$loader" "$server" 'Fonts\Replacements' "$face" "Liberation Sans"
    done
  fi
  prefix_value "$log" "$loader" "$server" 'X11 Driver' Managed N
  "$server" -w
  touch "$prefix/.vxi-ready"
}
make_prefix "$build_root/wineprefix" win64 /usr/lib/wine/wine64 /usr/lib/wine/wineserver64
# The editor is also tried in a prefix without the replacements, as on a machine that
# lacks the faces it names (the host smoke in tests/deliverables).
make_prefix "$build_root/wineprefix-plainfonts" win64 /usr/lib/wine/wine64 /usr/lib/wine/wineserver64 plain

# Where the kernel runs 32-bit code, 32-bit Wine runs the shipped i686 binaries too (the
# i686 smoke test): Debian's wine32 beside wine64, and a 32-bit prefix of their own.
if bash "$here/scripts/runs-32bit.sh" "$build_root"; then
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
    echo "setup: this machine runs 32-bit code: installing wine32 (i386)"
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
    install_packages wine32:i386
  fi
  make_prefix "$build_root/wineprefix32" win32 /usr/lib/wine/wine /usr/lib/wine/wineserver32
fi

# A prefix of its own with the product installed as the installer lays it out, to try
# VXIx.exe and the effects by hand (scripts/install-prefix.sh; once the binaries exist,
# and again after every build).
bash "$here/scripts/install-prefix.sh" "$build_root" ||
  echo "setup: the hand-run prefix was not prepared (see $build_root/install-prefix.log)" >&2

# In a developer's clone, the pre-commit hook checks what a commit changes with clang-tidy
# (scripts/hooks/pre-commit). CI makes no commits.
if [ -z "${CI:-}" ] && git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
  [ -z "$(git -C "$here" config core.hooksPath)" ]; then
  git -C "$here" config core.hooksPath scripts/hooks
fi
