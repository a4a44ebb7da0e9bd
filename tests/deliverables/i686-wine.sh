# The steps every run of an i686 program under 32-bit Wine shares (run-i686-smoke.sh,
# run-i686-kernel-tests.sh); sourced, not run.
#   i686_wine_begin <label> <what is not run> <build root>
# On a machine that runs no 32-bit x86 code it says so in one line and exits with status
# 0: the i686 binaries are built there but cannot be started. Where it does, 32-bit Wine
# and the prefix scripts/setup.sh makes must be there; the run then gets a copy of the
# prefix of its own, so that a run cut short leaves the made one as it was, and the
# environment that runs 32-bit Wine in it. `i686_wine` runs a program there.
i686_wine_begin() {
  i686_label=$1
  local not_run=$2 build_root=$3
  if ! bash "$(dirname "${BASH_SOURCE[0]}")/../../scripts/runs-32bit.sh" "$build_root"; then
    echo "$i686_label: this machine runs no 32-bit x86 code; $not_run"
    exit 0
  fi
  [ -x /usr/lib/wine/wine ] && [ -x /usr/lib/wine/wineserver32 ] ||
    i686_fail "this machine runs 32-bit code but 32-bit Wine is not installed (scripts/setup.sh installs Debian's wine32)"
  [ -f "$build_root/wineprefix32/.vxi-ready" ] || i686_fail "no 32-bit Wine prefix in $build_root (scripts/setup.sh makes it)"
  i686_work=$(mktemp -d)
  trap i686_wine_end EXIT
  cp -a "$build_root/wineprefix32" "$i686_work/prefix"
  export WINEPREFIX="$i686_work/prefix" WINEARCH=win32 WINELOADER=/usr/lib/wine/wine WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
}

i686_wine_end() {
  WINEPREFIX="$i686_work/prefix" /usr/lib/wine/wineserver32 -k >/dev/null 2>&1 || true
  rm -rf "$i686_work"
}

i686_fail() {
  echo "$i686_label: $*" >&2
  exit 1
}

# A Windows path (Z:\...) for a path of this machine.
i686_winpath() {
  local p
  p=$(realpath -m "$1")
  printf 'Z:%s' "${p//\//\\}"
}

# i686_wine <program> <arguments...>: runs it from its own folder, for at most 540 s.
i686_wine() {
  (cd "$(dirname "$1")" && timeout 540 /usr/lib/wine/wine "$@")
}
