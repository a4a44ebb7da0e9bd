#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the tracked C and C++ sources of
# the 64-bit build (GoogleTest and generated files are left out), and lists what it finds
# as "file:line:col: warning: message [check]", each once.
#   scripts/tidy.sh [path regex...]   every source, or only those whose path (from the
#                                     repository root) matches one of the regexes
#   scripts/tidy.sh --changed         only the sources that differ from the last commit a
#                                     full run found clean (scripts/tidy-clean, see below),
#                                     and every source that includes a header that differs;
#                                     all sources when that commit is not an ancestor or the
#                                     checks, this script or the build's flags changed
#   scripts/tidy.sh --mark            a full run; when it finds nothing in a work tree
#                                     without changes, writes HEAD into scripts/tidy-clean
#                                     (commit that file, so that later runs start from it)
# A source found clean is also recorded in scripts/tidy-passed by the key of what clang
# reads for it: the source and every header of the repository it includes (from the
# build's dependency records), its flags, the checks, this script and the tools' versions.
# --changed skips a source whose key is recorded, so a change checked by its developer,
# who commits the updated list with it, is not checked again by every later run; the file
# is merged as a union of lines (.gitattributes). Only a run that finds nothing records.
# A full pass over every source costs over an hour of CPU time, more than a two-core CI
# machine can spend on it; the tidy_check test runs --changed, and a full --mark run
# now and then keeps the set it checks small (and drops the keys no source has now).
# Exit status 0 when nothing is found, 1 when something is, 2 when it cannot run.
# BUILD_ROOT selects the build (build by default); scripts/build.sh must have configured
# its 64-bit tree, whose compile database this reads (TIDY_DATABASE names another), and
# --changed reads the build's dependency records, so the tree must have been built.
# TIDY_JOBS sets how many sources are checked at once (all cores by default).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

mode=full
case "${1:-}" in
  --changed) mode=changed; shift ;;
  --mark) mode=mark; shift ;;
esac
marker=scripts/tidy-clean
passed=scripts/tidy-passed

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

# The files that differ from the last clean commit (committed or not, and new files),
# or "all" when that commit cannot be the starting point. The marker's second line is the
# fingerprint of the compile flags that full run saw (see below).
: >"$work/changed"
base="" clean_flags=""
if [ "$mode" = changed ]; then
  base=$(sed -n '1s/^\([0-9a-f]\{40\}\)$/\1/p' "$marker" 2>/dev/null)
  clean_flags=$(sed -n '2s/^flags \([0-9a-f]\{40\}\)$/\1/p' "$marker" 2>/dev/null)
  if [ -z "$base" ] || ! git merge-base --is-ancestor "$base" HEAD 2>/dev/null; then
    echo "tidy: no clean commit to start from in $marker; checking every source"
    echo all >"$work/changed"
  else
    { git diff --name-only "$base" -- && git ls-files --others --exclude-standard; } | sort -u >"$work/changed"
    if grep -qx '\.clang-tidy' "$work/changed"; then
      echo "tidy: the checks changed since ${base:0:12}; checking every source"
      echo all >"$work/changed"
    fi
  fi
fi
# Which headers each object includes, from the build's dependency records.
ninja -C "$(dirname "$database")" -t deps >"$work/deps" 2>/dev/null || : >"$work/deps"
# What decides clang-tidy's reading besides the sources: the tools' packages and versions,
# the checks and this script.
{
  dpkg-query -W clang-tidy g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev 2>/dev/null || true
  clang-tidy --version
  x86_64-w64-mingw32-g++-posix -dumpfullversion
  sha1sum .clang-tidy scripts/tidy.sh
} >"$work/tools" 2>&1

# A compile database of the tracked sources only (optionally those matching the regexes,
# or with --changed those touched by a changed file), and the fingerprint of the flags.
git ls-files -- '*.c' '*.cpp' >"$work/tracked"
python3 - "$database" "$work/tracked" "$here" "$work/compile_commands.json" "$mode" \
  "$work/changed" "$work/deps" "$clean_flags" "$work/flags" "${extra[*]}" "$work/tools" "$passed" \
  "$work/keys" "$@" <<'PY'
import hashlib, json, os, re, shlex, sys
(database, tracked, root, out, mode, changed_file, deps_file, clean_flags, flags_file, extra,
 tools_file, passed_file, keys_file) = sys.argv[1:14]
patterns = [re.compile(p) for p in sys.argv[14:]]
ours = {os.path.join(root, line.strip()) for line in open(tracked) if line.strip()}
builddir = os.path.dirname(os.path.abspath(database))
entries = json.load(open(database))
# A test executable's sources are compiled in batches, each batch a generated source that
# includes them (cmake/VxiHelpers.cmake); clang checks every source of a batch on its own,
# with the batch's flags and under the batch's object, whose dependency record covers it.
expanded = []
for entry in entries:
    batch = os.path.join(entry["directory"], entry["file"])
    if re.search(r"/Unity/unity_\w+\.cxx$", batch):
        for source in re.findall(r'^#include "([^"]+)"', open(batch).read(), re.M):
            command = entry["command"].replace(entry["file"], source)
            expanded.append(dict(entry, file=source, command=command))
    else:
        expanded.append(entry)
entries = expanded

# The build's precompiled headers are GCC's, which clang cannot read; every source
# includes what it uses, so clang reads the headers themselves.
pch = re.compile(r"\s(-Winvalid-pch|-fpch-preprocess|-include\s+\S*cmake_pch\.hxx)(?=\s)")

# The fingerprint of what decides how clang reads every source: each flag any source is
# compiled with (paths relative to the checkout and the build, without the optimisation
# level, outputs, dependency files, precompiled headers and a DLL's own export macro)
# and this script's own arguments to clang. Warning options are left out too: none of the
# checks is a compiler warning, and clang runs with -Wno-error. When it differs from the
# one the last full run saw, every source is checked.
def flags_of(command):
    args, kept, skip = shlex.split(command)[1:], [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-c", "-MF", "-MT", "-include"):
            skip = True
        elif not (a in ("-MD", "-fpch-preprocess") or re.fullmatch(r"-[OW][\w=+-]*", a)
                  or re.fullmatch(r"-D\w+_EXPORTS", a) or a.endswith((".cpp", ".c"))):
            kept.append(a.replace(builddir, "<build>").replace(root, "<root>"))
    return kept
tokens = {extra}
for entry in entries:
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path in ours:
        tokens.update(flags_of(entry["command"]))
fingerprint = hashlib.sha1("\n".join(sorted(tokens)).encode()).hexdigest()
open(flags_file, "w").write(fingerprint + "\n")

changed = None
if mode == "changed":
    names = [line.strip() for line in open(changed_file) if line.strip()]
    if names != ["all"] and fingerprint != clean_flags:
        print("tidy: the compile flags differ from those of the last full run; checking every source")
        names = ["all"]
        open(changed_file, "w").write("all\n")
    if names != ["all"]:
        # The precompiled header sets reach only the compiler, never clang (see above).
        changed = {os.path.normpath(os.path.join(root, n)) for n in names
                   if not re.fullmatch(r"cmake/pch/.*\.h", n)}
# "object: #deps ..." then its inputs, indented: the source first, then every header.
touched, deps_of = set(), {}
obj = None
for line in open(deps_file):
    if not line.strip():
        continue
    if not line[0].isspace():
        obj = os.path.normpath(os.path.join(builddir, line.split(":")[0]))
        deps_of[obj] = []
        continue
    dep = os.path.normpath(os.path.join(builddir, line.strip()))
    deps_of[obj].append(dep)
    if changed is not None and dep in changed:
        touched.add(obj)

# A source's key: what clang reads for it from this checkout (its own text and that of
# every file of the checkout or the build it includes; the precompiled header sets never
# reach clang), its flags, and the tools. Paths of the checkout are written relative, so
# that every clone computes the same key.
tools = open(tools_file, "rb").read() + extra.encode()
digests = {}
def digest(path):
    if path not in digests:
        try:
            digests[path] = hashlib.sha1(open(path, "rb").read().replace(root.encode(), b"<root>")).hexdigest()
        except OSError:
            digests[path] = "missing"
    return digests[path]
def key_of(entry, path, output):
    deps = deps_of.get(output)
    if not deps:
        return None
    # The sources of a batch share its object and its record: the key names its source.
    h = hashlib.sha1(tools)
    h.update(os.path.relpath(path, root).encode() + b"\0")
    h.update("\0".join(flags_of(entry["command"])).encode())
    for dep in sorted(set(deps)):
        relative = os.path.relpath(dep, root)
        if relative.startswith("..") or os.path.basename(dep).startswith("cmake_pch.hxx") \
                or re.fullmatch(r"cmake/pch/.*\.h", relative):
            continue
        h.update(("\n%s %s" % (relative, digest(dep))).encode())
    return h.hexdigest()
known = set()
if os.path.exists(passed_file):
    known = {line.split()[0] for line in open(passed_file) if line.strip()}
selected, keys, skipped = [], [], 0
for entry in entries:
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    if path not in ours or (patterns and not any(p.search(relative) for p in patterns)):
        continue
    output = re.search(r"\s-o\s+(\S+)", entry["command"])
    output = os.path.normpath(os.path.join(entry["directory"], output.group(1) if output else ""))
    key = key_of(entry, path, output)
    if changed is not None:
        # A source the build has no record of yet is checked rather than skipped.
        if path not in changed and output not in touched and output in deps_of:
            continue
    if mode == "changed" and key in known:
        skipped += 1
        continue
    if key:
        keys.append("%s %s" % (key, relative))
    entry["command"] = pch.sub("", entry["command"])
    selected.append(entry)
json.dump(selected, open(out, "w"), indent=1)
open(keys_file, "w").write("".join(k + "\n" for k in keys))
if skipped:
    print("tidy: %d sources skipped, found clean before as they are now (%s)" % (skipped, passed_file))
PY
count=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$work/compile_commands.json")
if [ "$count" -eq 0 ]; then
  [ "$mode" = changed ] && { echo "tidy: nothing to check: every source is as the clean commit ${base:0:12} or a run that found it clean saw it"; exit 0; }
  echo "tidy: no source matches" >&2
  exit 2
fi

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
# Record what was found clean; a full mark run keeps only the keys of the sources as they
# are now.
if [ -s "$work/keys" ]; then
  if [ "$mode" = mark ] && [ $# -eq 0 ]; then
    sort -u "$work/keys" >"$work/passed"
  else
    { cat "$work/keys"; cat "$passed" 2>/dev/null || true; } | sort -u >"$work/passed"
  fi
  if ! cmp -s "$work/passed" "$passed"; then
    cp "$work/passed" "$passed"
    echo "tidy: recorded $(grep -c . "$work/keys") clean sources in $passed; commit it with the change"
  fi
fi
if [ "$mode" = changed ] && [ -n "$base" ] && ! grep -qx all "$work/changed"; then
  echo "tidy: checked what differs from the clean commit ${base:0:12} ($(grep -c . "$work/changed") files changed)"
fi
if [ "$mode" = mark ]; then
  if [ $# -gt 0 ] || [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "tidy: not marked: only a full run over a work tree without changes marks a clean commit"
  else
    printf '%s\nflags %s\n' "$(git rev-parse HEAD)" "$(cat "$work/flags")" >"$marker"
    echo "tidy: marked $(git rev-parse --short HEAD) clean in $marker; commit it"
  fi
fi
