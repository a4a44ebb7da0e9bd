#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the tracked C and C++ sources of
# the 64-bit build (GoogleTest and generated files are left out), and lists what it finds
# as "file:line:col: warning: message [check]", each once.
#   scripts/tidy.sh [path regex...]   only the sources whose path (from the repository
#                                     root) matches one of the regexes
# Exit status 0 when nothing is found, 1 when something is, 2 when it cannot run.
# BUILD_ROOT selects the build (build by default); scripts/build.sh must have configured
# its 64-bit tree, whose compile database this reads (TIDY_DATABASE names another).
# TIDY_JOBS sets how many sources are checked at once (all cores by default).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

for tool in clang-tidy run-clang-tidy python3; do
  command -v "$tool" >/dev/null || { echo "tidy: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 2; }
done
database=${TIDY_DATABASE:-$build_root/x64/compile_commands.json}
[ -f "$database" ] || { echo "tidy: no $database; run scripts/build.sh first" >&2; exit 2; }

# The build's compiler is mingw-w64's g++; clang parses the same sources for that target,
# with g++'s C++ library and mingw-w64's headers but its own compiler headers (g++'s
# intrinsics headers use builtins clang does not have).
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
sysroot_include=/usr/x86_64-w64-mingw32/include
extra=(-extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-nostdinc++ -extra-arg=-Wno-error)
for dir in "$gcc_dir/include/c++" "$gcc_dir/include/c++/x86_64-w64-mingw32" \
  "$gcc_dir/include/c++/backward" "$sysroot_include"; do
  [ -d "$dir" ] || { echo "tidy: no header folder $dir" >&2; exit 2; }
  extra+=("-extra-arg=-isystem$dir")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A compile database of the tracked sources only (optionally those matching the regexes).
git ls-files -- '*.c' '*.cpp' >"$work/tracked"
python3 - "$database" "$work/tracked" "$here" "$work/compile_commands.json" "$@" <<'PY'
import json, os, re, sys
database, tracked, root, out = sys.argv[1:5]
patterns = [re.compile(p) for p in sys.argv[5:]]
ours = {os.path.join(root, line.strip()) for line in open(tracked) if line.strip()}
entries = []
for entry in json.load(open(database)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    if path in ours and (not patterns or any(p.search(relative) for p in patterns)):
        entries.append(entry)
json.dump(entries, open(out, "w"), indent=1)
PY
count=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$work/compile_commands.json")
[ "$count" -gt 0 ] || { echo "tidy: no source matches" >&2; exit 2; }

started=$SECONDS
# Findings in the repository's own headers count too; the system's and GoogleTest's do not.
set +e
run-clang-tidy -quiet -j "${TIDY_JOBS:-$(nproc)}" -p "$work" -header-filter="^$here/" "${extra[@]}" \
  >"$work/output" 2>"$work/errors"
set -e

# One line per finding (a header's findings come once per source that includes it),
# with paths from the repository root and without colours.
sed -e 's/\x1b\[[0-9;]*m//g' "$work/output" |
  grep -E '^/[^ ]+:[0-9]+:[0-9]+: (warning|error): .*\[[^]]+\]$' |
  sed -e "s|^$here/||" | sort -t: -k1,1 -k2,2n -k3,3n -u >"$work/findings" || true
n=$(wc -l <"$work/findings")
if [ "$n" -gt 0 ]; then
  cat "$work/findings"
  echo "tidy: $n finding(s) in $count sources ($((SECONDS - started)) s)"
  exit 1
fi
if grep -q 'Error while processing' "$work/errors" "$work/output"; then
  # A source clang could not parse, with no message in the form above.
  grep -h -B 5 'Error while processing' "$work/errors" "$work/output" | sed -e 's/\x1b\[[0-9;]*m//g' >&2
  echo "tidy: clang-tidy failed on a source" >&2
  exit 2
fi
echo "tidy: $count sources, no findings ($((SECONDS - started)) s)"
