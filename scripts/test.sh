#!/usr/bin/env bash
# Builds the shipped 32-bit binaries and the test build, then runs every test under
# Wine with a private X server for the window tests.
#   scripts/test.sh [ctest arguments...]      (BUILD_ROOT=build by default)
# It says what it does in stages, like the other two commands of the README; the build's
# own lines go to build/test-build.log.
#
# The deliverables are i686 binaries. The tests run against a 64-bit build of the same
# sources, because machines whose kernel runs no 32-bit code cannot start 32-bit Wine;
# the i686 build still compiles every library (with its layout checks) and is checked
# by the deliverables test; where the machine runs 32-bit code, the host smoke and the
# kernels' tests built for i686 run under 32-bit Wine (tests/deliverables).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

stage() { printf '==> %s\n' "$*"; }

started=$SECONDS
# Installing packages and creating the Wine prefixes say what they do; on a prepared
# machine they are silent.
stage "Checking the tools (Debian packages) and the Wine prefixes"
bash scripts/setup.sh "$build_root"
# The build's own lines go to a log inside the build folder; the console gets its
# progress in tenths.
log="$build_root/test-build.log"
stage "Building both trees (log in ${log#"$here"/})"
BUILD_ROOT="$build_root" bash scripts/build-targets.sh "$log"
build_seconds=$((SECONDS - started))

export WINEPREFIX="$build_root/wineprefix" WINEARCH=win64

# Wine processes that an earlier, killed run of the tests left in the test prefixes
# (Wine's services never end on their own) would go on writing into the prefixes this
# run makes anew under the same names: they are ended first. What this run starts is
# marked as the tests' own, so that a later run ends only that: a VXIx started by hand
# in the same build, or a render, goes on.
bash scripts/end-test-leftovers.sh "$build_root"
export VXI_TEST_RUN="$build_root"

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

# Two test programs a processor: a window test spends about half its time waiting on the
# Wine and X servers and on its windows' timers, so one program a processor leaves the
# processors half idle (two cores: 1,440 s of tests at two at once, 958 s at four). Six on
# two quiet cores took 1,086 s against 1,298 s at four, but with another build on the
# other cores no less (1,861 s), and each program's time grew by half. Since the test
# prefixes place their windows themselves (no two-second wait at each window shown) the
# two cores take 770 s at four; at two, the longest 32 entries alone took 14 minutes.
# ctest's own summary stays last; the time the build and the tests took goes just
# before it.
stage "Running the tests (${TEST_JOBS:-$((2 * $(nproc)))} at once)"
cd "$build_root/x64"
# Every entry's time limit (an entry that sets none gets ctest's default, given here),
# for the run's last report: how near its limit the slowest entry came.
default_limit=600
limits=$(mktemp)
trap 'cleanup; rm -f "$limits"' EXIT
ctest --show-only=json-v1 "$@" 2>/dev/null | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    limit = next((p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"), sys.argv[1])
    print(test["name"], int(float(limit)))' "$default_limit" >"$limits" || true
started=$(date +%s)
set +e
ctest --output-on-failure --timeout "$default_limit" -j "${TEST_JOBS:-$((2 * $(nproc)))}" "$@" |
  awk -v build="$build_seconds" -v start="$started" -v limits="$limits" '
  BEGIN { while ((getline line < limits) > 0) { split(line, f, " "); limit[f[1]] = f[2] } }
  /^[0-9]+% tests passed/ { held = 1 }
  held { summary[++n] = $0; next }
  # "  3/69 Test  #7: name ......   Passed   12.34 sec"
  / Test +#[0-9]+: / && $NF == "sec" {
    name = $0; sub(/^.* Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
    if (name in limit && limit[name] > 0) { took[name] = $(NF - 1) + 0; share[name] = took[name] / limit[name] }
  }
  { print; fflush() }
  END {
    "date +%s" | getline now
    printf "Build: %d s; tests: %d s\n", build, now - start
    # The five entries nearest their limits, nearest first.
    shown = ""
    for (k = 1; k <= 5; ++k) {
      best = ""
      for (t in share) if (!(t in used) && (best == "" || share[t] > share[best])) best = t
      if (best == "") break
      used[best] = 1
      shown = shown sprintf("%s%s %d%% (%d of %d s)", k > 1 ? ", " : "", best, 100 * share[best] + 0.5, took[best] + 0.5, limit[best])
      if (k == 1) top = share[best]
    }
    if (shown != "") {
      printf "Nearest their time limits: %s\n", shown
      if (top > 0.25) print "An entry took more than a quarter of its time limit: split it (vxi_test SHARDS)"
    }
    for (i = 1; i <= n; ++i) print summary[i]
  }'
status=${PIPESTATUS[0]}
exit "$status"
