#!/usr/bin/env bash
# CI's figures from a fresh clone: a new folder, an empty compiler cache of its own, the
# run CI makes (`CI=true bash .ci/run`) on the CPUs named, optionally with another build of
# the project kept going on other CPUs the whole time (a second fresh clone, its own empty
# cache, built again and again until the run ends). The machine's load is sampled once a
# minute beside the run. Everything lands in the run's folder, of which only the logs are
# kept at the end (KEEP=1 keeps the clones and caches too); the last lines say how the run
# ended, its build and test times and the entries nearest their time limits.
#   bash tools/bench/run-ci-fresh.sh [--beside <cpus>] <repository> <cpus> [<commit>]
# <cpus> and --beside take taskset's lists (0,1 or 2-7); "all" runs on every CPU. For
# example, two cores with a build on the other six, and all eight with a build beside:
#   bash tools/bench/run-ci-fresh.sh --beside 2-7 <repository> 0,1
#   bash tools/bench/run-ci-fresh.sh --beside all <repository> all
set -uo pipefail

beside=""
if [ "${1:-}" = "--beside" ]; then
  beside=$2
  shift 2
fi
[ $# -ge 2 ] || { sed -n '2,14p' "$0" >&2; exit 2; }
repository=$1 cpus=$2 commit=${3:-}
run=$(mktemp -d "${TMPDIR:-/tmp}/vxi-ci-fresh.XXXXXX")
echo "run-ci-fresh: in $run"

pinned() { # cpus command...
  local set=$1
  shift
  if [ "$set" = all ]; then "$@"; else taskset -c "$set" "$@"; fi
}
clone() { # folder
  git clone -q "$repository" "$1" && { [ -z "$commit" ] || git -C "$1" checkout -q "$commit"; }
}

clone "$run/ci" || exit 1
echo "run-ci-fresh: $(git -C "$run/ci" log -1 --format='%h %s' | cut -c1-100)"

# The other build: a clone of its own, its compiler cache emptied before each round, in a
# process group of its own, which ends with the run.
load_group=""
if [ -n "$beside" ]; then
  clone "$run/beside" || exit 1
  taskset_args=()
  [ "$beside" = all ] || taskset_args=(taskset -c "$beside")
  RUN="$run" setsid "${taskset_args[@]}" bash -c '
    round=0
    while :; do
      round=$((round + 1))
      rm -rf "$RUN/beside/build" "$RUN/beside-cache"
      CCACHE_DIR="$RUN/beside-cache" CI=true nice -n 5 bash "$RUN/beside/scripts/build.sh" >"$RUN/beside-$round.log" 2>&1
    done' </dev/null >/dev/null 2>&1 &
  load_group=$!
fi
(while :; do echo "$(date -u +%H:%M:%S) $(cut -d' ' -f1-3 /proc/loadavg)"; sleep 60; done) >"$run/load.txt" &
sampler=$!
stop() {
  kill "$sampler" 2>/dev/null
  if [ -n "$load_group" ]; then
    kill -TERM -- "-$load_group" 2>/dev/null
    # Its compilers end with it, so that its folder can go.
    for _ in $(seq 1 30); do kill -0 -- "-$load_group" 2>/dev/null || break; sleep 1; done
    kill -KILL -- "-$load_group" 2>/dev/null
  fi
}
trap stop EXIT

started=$(date +%s)
(cd "$run/ci" && CCACHE_DIR="$run/cache" CI=true pinned "$cpus" bash .ci/run) >"$run/ci.log" 2>&1
status=$?
seconds=$(($(date +%s) - started))
stop
trap - EXIT

loads=$(awk '{print $2}' "$run/load.txt" | sort -n | sed -n '1p;$p' | paste -sd- -)
echo "run-ci-fresh: CPUs $cpus${beside:+, another build on CPUs $beside}; load average $loads (one-minute, sampled each minute)"
grep -E '^(Build: |Nearest their time limits|An entry took)' "$run/ci.log"
grep -A30 -E '^[0-9]+% tests passed' "$run/ci.log" | grep -vE '^\s*$|^Total Test time'
# The clones, their builds and compiler caches take several gigabytes each: only the logs
# stay (KEEP=1 keeps everything).
if [ -z "${KEEP:-}" ]; then
  cp "$run/ci/build/x64/Testing/Temporary/LastTest.log" "$run/LastTest.log" 2>/dev/null
  cp "$run/ci/build/i686/.ninja_log" "$run/ninja-i686.log" 2>/dev/null
  cp "$run/ci/build/x64/.ninja_log" "$run/ninja-x64.log" 2>/dev/null
  rm -rf "$run/ci" "$run/beside" "$run/cache" "$run/beside-cache"
fi
echo "run-ci-fresh: exit status $status after $seconds s ($((seconds / 60)) min $((seconds % 60)) s); log $run/ci.log"
exit $status
