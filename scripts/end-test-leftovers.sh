#!/usr/bin/env bash
# Ends the Wine processes that an earlier run of the tests (scripts/test.sh) left in the
# test prefixes of a build: the test prefix, the plain-fonts and 32-bit ones, and the
# private copies that scripts/wine-run makes anew for each test program. Wine's services
# never end on their own, and a run killed half-way would leave them writing into the
# prefixes the next run makes anew under the same names.
#   scripts/end-test-leftovers.sh <build-root>
# Only processes started by a test run are ended: scripts/test.sh marks what it starts
# with VXI_TEST_RUN=<build root> in the environment, which every Wine process and service
# of the run inherits. What a user runs by hand in the same build is never touched: VXIx
# in the hand-run prefix (wineprefix-app, scripts/try-vxix.sh), a render
# (scripts/render-demo.sh, in a private copy of its own), a soak.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 <build-root>" >&2; exit 2; }
build_root=${1%/}
real_root=$(realpath -m -- "$build_root")

# Whether the prefix is one that the tests make anew.
test_prefix() {
  local root
  for root in "$build_root" "$real_root"; do
    case "$1" in
      "$root/wineprefix" | "$root/wineprefix-plainfonts" | "$root/wineprefix32") return 0 ;;
      "$root"/wineprefix-isolated/?* | "$root"/wineprefix-plainfonts-isolated/?* | \
        "$root"/wineprefix32-isolated/?*) return 0 ;;
    esac
  done
  return 1
}

for d in /proc/[0-9]*; do
  case "$(readlink "$d/exe" 2>/dev/null)" in */wine/*) ;; *) continue ;; esac
  environment=$(tr '\0' '\n' <"$d/environ" 2>/dev/null) || continue
  grep -qxF -e "VXI_TEST_RUN=$build_root" -e "VXI_TEST_RUN=$real_root" <<<"$environment" || continue
  prefix=$(sed -n 's/^WINEPREFIX=//p' <<<"$environment" | head -n 1)
  test_prefix "$prefix" || continue
  kill -KILL "${d#/proc/}" 2>/dev/null || true
done
