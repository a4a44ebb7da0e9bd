#!/usr/bin/env bash
# Builds for the three commands of the README (render-demo.sh, try-vxix.sh, test.sh):
# the build's own lines go to a log, the console gets its progress in tenths (and what
# the setup and the build say about themselves), and a failed build prints the end of
# the log and fails.
#   scripts/build-targets.sh <log> <target>...      the named targets of the 64-bit tree
#   scripts/build-targets.sh <log>                  both trees, everything
# BUILD_ROOT selects the build.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
log=$1
shift
started=$SECONDS
build=(--x64 "$@")
[ $# -gt 0 ] || build=()
if ! bash "$here/scripts/build.sh" "${build[@]}" 2>&1 | tee "$log" | awk '
    /^(setup|build|install-prefix): / { print "    " $0; fflush(); next }
    match($0, /^\[[0-9]+\/[0-9]+\]/) {
      split(substr($0, 2, RLENGTH - 2), n, "/")
      # Each tree counts its own steps.
      if (n[2] != total) { total = n[2]; shown = 0 }
      tenth = int(n[1] * 10 / n[2])
      if (tenth > shown) { printf "    %d of %d build steps\n", n[1], n[2]; shown = tenth; fflush() }
    }
    /^ninja: no work to do/ { print "    up to date"; fflush() }'; then
  echo "$(basename "$0"): the build failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
echo "    built in $((SECONDS - started)) s"
