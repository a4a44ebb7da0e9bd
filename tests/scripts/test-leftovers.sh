#!/usr/bin/env bash
# A test run ends, before it starts, only what an earlier run of the tests left in the
# test prefixes (scripts/end-test-leftovers.sh): a program of an earlier run in the test
# prefix and one in a test program's private copy end; a VXIx started by hand in the
# hand-run prefix, a render in its private copy, and a program of a test run that runs
# in the hand-run prefix all go on, and end on their own afterwards.
#   test-leftovers.sh <build root>
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
base=$(realpath "$1")/wineprefix
work=$(mktemp -d)
root="$work/build"
declare -A input
cleanup() {
  local fd prefix
  for fd in "${input[@]}"; do eval "exec $fd>&-" 2>/dev/null || true; done
  for prefix in "$root"/wineprefix "$root"/wineprefix-app "$root"/wineprefix-isolated/*; do
    [ -d "$prefix" ] && WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test-leftovers: $*" >&2; exit 1; }

# A build root of its own, with a test prefix and a hand-run prefix copied as
# scripts/wine-run copies one (the registry and the users' folders as files of their own).
copy_prefix() {
  cp -al "$base" "$1"
  for f in system.reg user.reg userdef.reg; do
    rm -f "$1/$f"
    cp -p "$base/$f" "$1/$f"
  done
  rm -rf "$1/drive_c/users"
  cp -a "$base/drive_c/users" "$1/drive_c/users"
}
# The private copies are made here as scripts/wine-run makes them (a program that wine-run
# runs in a copy of its own gets no input to wait on).
mkdir -p "$root/wineprefix-isolated"
for prefix in wineprefix wineprefix-app wineprefix-isolated/some_tests wineprefix-isolated/render-demo-4242; do
  copy_prefix "$root/$prefix"
done

# start <name> <variable=value>...: a program that says it is up, then waits for a line
# on its input, run through scripts/wine-run with the variables.
start() {
  local name=$1 fd
  shift
  mkfifo "$work/$name.in"
  (
    rc=0
    env "$@" "$here/scripts/wine-run" cmd /c "echo up & set /p line=" <"$work/$name.in" >"$work/$name.out" 2>&1 ||
      rc=$?
    echo "$rc" >"$work/$name.status"
  ) &
  exec {fd}>"$work/$name.in"
  input[$name]=$fd
  for _ in $(seq 1 600); do grep -q up "$work/$name.out" 2>/dev/null && break; sleep 0.1; done
  grep -q up "$work/$name.out" || not_started "$name" "$@"
}
# not_started <name> <variable=value>...: the program did not say it was up; what it
# printed, and what each process of its prefix waits in, for the log.
not_started() {
  local name=$1 prefix="" p
  shift
  for p in "$@"; do case "$p" in WINEPREFIX=*) prefix=${p#WINEPREFIX=} ;; esac; done
  echo "test-leftovers: the program $name did not start in 60 s; what it printed:" >&2
  sed 's/^/    /' "$work/$name.out" >&2 2>/dev/null || true
  echo "  the processes of its prefix $prefix:" >&2
  for p in $(grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3); do
    ps -L -o pid,tid,stat,wchan:32,time,args --no-headers -p "$p" >&2 2>/dev/null || true
  done
  exit 1
}
unset VXI_TEST_RUN
start vxix WINEPREFIX="$root/wineprefix-app" VXI_ISOLATE=
start render WINEPREFIX="$root/wineprefix-isolated/render-demo-4242" VXI_ISOLATE=
start tests_in_app VXI_TEST_RUN="$root" WINEPREFIX="$root/wineprefix-app" VXI_ISOLATE=
start left_shared VXI_TEST_RUN="$root" WINEPREFIX="$root/wineprefix" VXI_ISOLATE=
start left_private VXI_TEST_RUN="$root" WINEPREFIX="$root/wineprefix-isolated/some_tests" VXI_ISOLATE=

bash "$here/scripts/end-test-leftovers.sh" "$root"

for name in left_shared left_private; do
  for _ in $(seq 1 300); do [ -e "$work/$name.status" ] && break; sleep 0.1; done
  [ -e "$work/$name.status" ] || fail "the program $name, left by a test run in a test prefix, was not ended"
done
for name in vxix render tests_in_app; do
  [ ! -e "$work/$name.status" ] || fail "the program $name was ended (exit status $(cat "$work/$name.status"))"
  fd=${input[$name]}
  echo done >&"$fd"
  eval "exec $fd>&-"
  unset "input[$name]"
done
for name in vxix render tests_in_app; do
  for _ in $(seq 1 600); do [ -e "$work/$name.status" ] && break; sleep 0.1; done
  [ -e "$work/$name.status" ] || fail "the program $name did not end after its input came"
  [ "$(cat "$work/$name.status")" = 0 ] || fail "the program $name ended with status $(cat "$work/$name.status")"
done
echo "test-leftovers: only what a test run left in the test prefixes was ended"
