#!/usr/bin/env bash
# Builds the named targets of the 64-bit tree for the hand-run scripts (render-demo.sh,
# try-vxix.sh): the build's own lines go to a log, the console gets its progress in
# tenths, and a failed build prints the end of the log and fails.
#   scripts/build-targets.sh <log> <target>...      (BUILD_ROOT selects the build)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
log=$1
shift
started=$SECONDS
if ! bash "$here/scripts/build.sh" --x64 "$@" 2>&1 | tee "$log" | awk '
    match($0, /^\[[0-9]+\/[0-9]+\]/) {
      split(substr($0, 2, RLENGTH - 2), n, "/")
      tenth = int(n[1] * 10 / n[2])
      if (tenth > shown) { printf "    %d of %d build steps\n", n[1], n[2]; shown = tenth; fflush() }
    }
    /^ninja: no work to do/ { print "    up to date"; fflush() }'; then
  echo "$(basename "$0"): the build failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
echo "    built in $((SECONDS - started)) s"
