#!/usr/bin/env bash
# Runs the host smoke built for i686 against the shipped binaries under 32-bit Wine, in a
# 32-bit prefix of its own, on a machine whose kernel runs 32-bit code. A machine that
# runs none says so in one line and passes: its i686 binaries are built and checked
# (deliverables_tests) but cannot be started here.
#   run-i686-smoke.sh <folder of the i686 binaries> <vxi_host_smoke.exe (i686)> <build root>
set -u
bin=$(realpath "$1")
smoke=$(realpath "$2")
build_root=$(realpath "$3")
. "$(dirname "$0")/i686-wine.sh"
i686_wine_begin "i686 smoke" "the shipped i686 binaries were not run" "$build_root"
[ -f "$smoke" ] || i686_fail "no $smoke: scripts/build.sh builds it in the shipped tree"
for f in VXI.dll QFX.dll VXIx.exe; do [ -f "$bin/$f" ] || i686_fail "no $bin/$f"; done

i686_wine "$smoke" "$(i686_winpath "$bin")" "$(i686_winpath "$i686_work/run")"
rc=$?
[ $rc -eq 0 ] || i686_fail "the smoke of the shipped binaries failed (exit status $rc)"
echo "i686 smoke: the shipped binaries passed"
