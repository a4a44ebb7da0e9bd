#!/usr/bin/env bash
# Every early end of a test program names itself: a crash on any thread, a function Wine
# does not implement, exit and ExitProcess before the run ends, abort, a hang, and a Wine
# server that ends under the program. Each end of the probe program (probe/) runs
# through scripts/wine-run as ctest runs a test program; so does a run through a link to
# the Wine prefix, which must leave the prefix as it was.
#   test-ends.sh <bin folder>
set -uo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# run <case> <deadline>: the probe's test Ends.<case>; its output in $work/<case>.
run() {
  VXI_ISOLATE="test_ends_$1" VXI_TEST_DEADLINE=$2 "$here/scripts/wine-run" "$bin/test_end_probe.exe" \
    --gtest_brief=1 --gtest_filter="Ends.$1" >"$work/$1" 2>&1
}
# expect <case> <status> <text>...: the run ended with that status and said each text.
expect() {
  local name=$1 status=$2 rc=0 wrong=0
  shift 2
  run "$name" 20 || rc=$?
  if [ "$rc" -ne "$status" ]; then
    echo "test-ends: $name ended with exit status $rc, not $status" >&2
    wrong=1
  fi
  for text in "$@"; do
    if ! grep -qF -- "$text" "$work/$name"; then
      echo "test-ends: $name did not say: $text" >&2
      wrong=1
    fi
  done
  if [ $wrong -ne 0 ]; then
    sed 's/^/    /' "$work/$name" >&2
    failed=1
  fi
}

expect Pass 0 "[  PASSED  ] 1 test"
expect CrashOnAThread 5 "The test program crashed: exception 0xC0000005 (writing 0x0000000000000000) at 0x" \
  "; the test running: Ends.CrashOnAThread" "during its run, not through its own exit"
expect UnimplementedInWine 1 \
  "The test program crashed: exception 0x80000100 (a function Wine does not implement was called: fake.dll.Missing)" \
  "; the test running: Ends.UnimplementedInWine"
expect ExitProcessWithOne 1 "The test program is ending before its run ended" \
  "; the test running: Ends.ExitProcessWithOne"
expect ExitWithOne 1 "The test program is ending before its run ended" "; the test running: Ends.ExitWithOne"
expect Abort 3 "The test program called abort(); the test running: Ends.Abort"

# A prefix named through a link: the private prefix is made from the folder the link
# names, which keeps its registry and its users' folders. (A copy of the prefix made of
# hard links stands for it here, so that a fault removes nothing of the real one.)
copy="$work/prefix"
cp -al "$(realpath "$WINEPREFIX")" "$copy" 2>/dev/null || cp -a "$(realpath "$WINEPREFIX")" "$copy"
ln -s "$copy" "$work/prefix-link"
touch "$copy/drive_c/users/kept"
rc=0
WINEPREFIX="$work/prefix-link" VXI_ISOLATE=test_ends_Linked VXI_TEST_DEADLINE=20 "$here/scripts/wine-run" \
  "$bin/test_end_probe.exe" --gtest_brief=1 --gtest_filter=Ends.Pass >"$work/Linked" 2>&1 || rc=$?
# (Wine writes a new registry where one was removed: what was in it is lost all the same.)
for kept in system.reg user.reg userdef.reg; do
  if ! cmp -s "$copy/$kept" "$(realpath "$WINEPREFIX")/$kept"; then
    echo "test-ends: a run through a link to the prefix replaced its $kept" >&2
    failed=1
  fi
done
if [ ! -e "$copy/drive_c/users/kept" ]; then
  echo "test-ends: a run through a link to the prefix removed its users' folders" >&2
  failed=1
fi
if [ $rc -ne 0 ] || ! grep -qF "[  PASSED  ] 1 test" "$work/Linked"; then
  echo "test-ends: a run through a link to the prefix ended with exit status $rc" >&2
  sed 's/^/    /' "$work/Linked" >&2
  failed=1
fi

rc=0
VXI_ISOLATE=test_ends_Hang VXI_TEST_DEADLINE=5 "$here/scripts/wine-run" "$bin/test_end_probe.exe" \
  --gtest_brief=1 --gtest_filter=Ends.Hang >"$work/Hang" 2>&1 || rc=$?
if [ $rc -ne 3 ] || ! grep -qF "The run did not end within 5 s; the test running: Ends.Hang" "$work/Hang"; then
  echo "test-ends: the hang was not named (exit status $rc)" >&2
  sed 's/^/    /' "$work/Hang" >&2
  failed=1
fi

# A Wine server that ends under the program: the program ends with status 0 and says
# nothing; wine-run names it and fails the run.
rc=0
(run Wait 60; echo $? >"$work/Wait.status") &
for _ in $(seq 1 600); do grep -q waiting "$work/Wait" 2>/dev/null && break; sleep 0.1; done
if grep -q waiting "$work/Wait" 2>/dev/null; then
  WINEPREFIX="$WINEPREFIX-isolated/test_ends_Wait" /usr/lib/wine/wineserver64 -k
  wait
  rc=$(cat "$work/Wait.status")
  if [ "$rc" -eq 0 ] || ! grep -qF "without its own exit: its Wine server ended" "$work/Wait"; then
    echo "test-ends: the end of the Wine server was not named (exit status $rc)" >&2
    sed 's/^/    /' "$work/Wait" >&2
    failed=1
  fi
else
  echo "test-ends: the waiting probe did not start in 60 s" >&2
  failed=1
  wait
fi
# An X server that ends under a program with a window: Wine ends the program from its
# Unix side with exit status 1, which none of the program's watches hears; wine-run says
# so. (Only where the run has an X server: wine-run gives each program one of its own.)
if [ -n "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
  private="$(realpath "$WINEPREFIX")-isolated/test_ends_WaitWithAWindow"
  (run WaitWithAWindow 60; echo $? >"$work/WaitWithAWindow.status") &
  for _ in $(seq 1 600); do grep -q waiting "$work/WaitWithAWindow" 2>/dev/null && break; sleep 0.1; done
  server=""
  for d in /proc/[0-9]*; do
    case "$(readlink "$d/exe" 2>/dev/null)" in */Xvfb) ;; *) continue ;; esac
    grep -qzxF "WINEPREFIX=$private" "$d/environ" 2>/dev/null && server=${d#/proc/}
  done
  if grep -q waiting "$work/WaitWithAWindow" 2>/dev/null && [ -n "$server" ]; then
    kill -KILL "$server"
    wait
    rc=$(cat "$work/WaitWithAWindow.status")
    for text in "during its run, not through its own exit" "the private X server of" "ended while it ran"; do
      if [ "$rc" -eq 0 ] || ! grep -qF "$text" "$work/WaitWithAWindow"; then
        echo "test-ends: the end of the X server was not named (exit status $rc, missing: $text)" >&2
        sed 's/^/    /' "$work/WaitWithAWindow" >&2
        failed=1
        break
      fi
    done
  else
    echo "test-ends: the probe with a window did not start in 60 s, or its X server was not found" >&2
    sed 's/^/    /' "$work/WaitWithAWindow" >&2
    failed=1
    wait
  fi
fi
exit $failed
