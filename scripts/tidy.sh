#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the tracked C and C++ sources of
# the 64-bit build (GoogleTest and generated files are left out), and lists what it finds
# as "file:line:col: warning: message [check]", each once.
#   scripts/tidy.sh [path regex...]   every source, or only those whose path (from the
#                                     repository root) matches one of the regexes
#   scripts/tidy.sh --changed         only the sources that differ from the last commit
#                                     (committed or not) and every source that includes a
#                                     header that differs: what a commit is about to
#                                     change (the pre-commit hook runs this)
#   scripts/tidy.sh --since-clean     only the sources that differ from the last commit
#                                     found clean (scripts/tidy-clean, see below) and every
#                                     source that includes a header that differs, at most
#                                     TIDY_LIMIT of them (the tidy_check test runs this;
#                                     TIDY_LIMIT=0 checks them all, as after commits made
#                                     without the hook)
#   scripts/tidy.sh --mark [--full]   finds the current commit clean and writes it into
#                                     scripts/tidy-clean (commit that file): from the clean
#                                     commit before, checking what differs from it, when
#                                     the checks and the build's flags are the same as that
#                                     commit's; otherwise, or with --full, every source
# A source found clean is recorded, outside the checkout, by the key of what clang reads
# for it: the source and every header of the repository it includes (from the build's
# dependency records), its flags, the checks and the tools' versions (not the machine's,
# nor this script's: the same checkout keys alike on every machine and in every clone).
# The record is a file of "key path" lines in the user's cache folder (TIDY_CACHE names
# another folder; ~/.cache/vxi-tidy by default), shared by every clone on the machine and
# never committed. Every run that finds nothing records the keys of what it checked, and
# every run but a full one (no option, or --mark --full) skips a source whose key is
# recorded: a change is checked once on a machine, by the hook of the developer who makes
# it (a merge git completes by itself runs no pre-commit hook: --since-clean and --mark check
# what it changed, less what the record holds).
# A full pass over every source costs over an hour of CPU time, more than a two-core CI
# machine can spend on it, and a new machine has no record: --since-clean checks only
# what changed since the clean commit, and refuses at once (status 1) when that is more
# than TIDY_LIMIT sources (12 by default, under two minutes on two cores), asking for the
# clean commit to be moved on (--mark, where the record holds what the developers' hooks
# checked, costs only what no hook checked).
# Exit status 0 when nothing is found, 1 when something is, 2 when it cannot run.
# BUILD_ROOT selects the build (build by default); scripts/build.sh must have configured
# its 64-bit tree, whose compile database this reads (TIDY_DATABASE names another), and
# the keys and the sources a header change touches come from the build's dependency
# records, so the tree must have been built (a source the build has no record of is
# checked, never skipped).
# TIDY_JOBS sets how many sources are checked at once (all cores by default).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac
cd "$here"

mode=full full=0
case "${1:-}" in
  --changed) mode=changed; shift ;;
  --since-clean) mode=since; shift ;;
  --mark)
    mode=mark; shift
    [ "${1:-}" = --full ] && { full=1; shift; } ;;
esac
marker=scripts/tidy-clean
cache=${TIDY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vxi-tidy}
passed=$cache/passed
limit=${TIDY_LIMIT:-12}
mkdir -p "$cache" || { echo "tidy: cannot make the record's folder $cache" >&2; exit 2; }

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

# Which files the run looks at, in "$work/changed": the files that differ from a base
# commit (committed or not, and new files), or "all". The marker's second line is the
# fingerprint of the compile flags the clean commit was checked with (see below).
: >"$work/changed"
base="" clean_flags=""
if [ "$mode" = since ] || [ "$mode" = mark ]; then
  base=$(sed -n '1s/^\([0-9a-f]\{40\}\)$/\1/p' "$marker" 2>/dev/null)
  clean_flags=$(sed -n '2s/^flags \([0-9a-f]\{40\}\)$/\1/p' "$marker" 2>/dev/null)
  if [ -z "$base" ] || ! git merge-base --is-ancestor "$base" HEAD 2>/dev/null; then
    base=""
  fi
fi
if [ "$mode" = mark ] && { [ -z "$base" ] || [ "$full" = 1 ] ||
  ! git diff --quiet "$base" -- .clang-tidy; }; then
  echo all >"$work/changed"
elif [ "$mode" != full ]; then
  if [ "$mode" = changed ]; then
    # What the next commit changes: the work tree against the last commit.
    base=$(git rev-parse -q --verify HEAD || git hash-object -t tree /dev/null)
  elif [ -z "$base" ]; then
    # A clone without the clean commit's history: what the newest commit changed.
    echo "tidy: the clean commit in $marker is not in this clone's history; checking what the newest commit changed"
    base=$(git rev-parse -q --verify HEAD~1 || git hash-object -t tree /dev/null)
  fi
  { git diff --name-only "$base" -- && git ls-files --others --exclude-standard; } | sort -u >"$work/changed"
  if grep -qx '\.clang-tidy' "$work/changed"; then
    if [ "$mode" = since ]; then
      echo "tidy: the checks changed since the clean commit ${base:0:12}: every source must be checked again; run bash scripts/tidy.sh --mark and commit scripts/tidy-clean" >&2
      exit 1
    fi
    # A commit that changes the checks: every source with the new checks, less those a
    # run with them found clean already (bash scripts/tidy.sh records every source).
    echo "tidy: the checks changed: every source is checked with them"
    echo all >"$work/changed"
  fi
fi
# Which headers each object includes, from the build's dependency records.
ninja -C "$(dirname "$database")" -t deps >"$work/deps" 2>/dev/null || : >"$work/deps"
# What decides clang-tidy's reading besides the sources and the flags: the tools'
# packages and versions and the checks. clang-tidy's version text also names the
# machine's processor, which says nothing of how it reads a source: it is left out, so
# that every machine with the same tools keys a source alike.
{
  dpkg-query -W clang-tidy g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev 2>/dev/null || true
  clang-tidy --version | grep -v 'Host CPU'
  x86_64-w64-mingw32-g++-posix -dumpfullversion
  sha1sum .clang-tidy
} >"$work/tools" 2>&1

# A compile database of the tracked sources only (optionally those matching the regexes,
# or with --changed, --since-clean and --mark those touched by a changed file, less those
# recorded clean as they are now), and the fingerprint of the flags. A full pass (no
# option, or --mark --full) skips nothing.
git ls-files -- '*.c' '*.cpp' >"$work/tracked"
skip_known=1
{ [ "$mode" = full ] || [ "$full" = 1 ]; } && skip_known=0
TIDY_SKIP_KNOWN=$skip_known TIDY_GCC_DIR=$gcc_dir python3 - "$database" "$work/tracked" "$here" "$work/compile_commands.json" "$mode" \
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
# checks is a compiler warning, and clang runs with -Wno-error. The compiler's own folder
# is named by its version: it stands as <gcc>, so that a new toolchain is not taken for new
# flags. When the fingerprint differs from the clean commit's, --mark checks every source.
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
tokens = {extra.replace(os.environ["TIDY_GCC_DIR"], "<gcc>")}
for entry in entries:
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path in ours:
        tokens.update(flags_of(entry["command"]))
fingerprint = hashlib.sha1("\n".join(sorted(tokens)).encode()).hexdigest()
open(flags_file, "w").write(fingerprint + "\n")

changed = None
if mode != "full":
    names = [line.strip() for line in open(changed_file) if line.strip()]
    if names != ["all"] and mode != "changed" and fingerprint != clean_flags:
        if mode == "mark":
            print("tidy: the compile flags differ from those the clean commit was checked with; checking every source")
            names = ["all"]
            open(changed_file, "w").write("all\n")
        else:
            print("tidy: the compile flags differ from those the clean commit was checked with;"
                  " bash scripts/tidy.sh --mark checks every source with them")
    if names != ["all"]:
        # The precompiled header sets reach only the compiler, never clang (see above).
        changed = {os.path.normpath(os.path.join(root, n)) for n in names
                   if not re.fullmatch(r"cmake/pch/.*\.h", n)}
# "object: #deps ..." then its inputs, indented: the source first, then every header.
# touched maps an object to the changed files among its inputs.
touched, deps_of = {}, {}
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
        touched.setdefault(obj, set()).add(dep)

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
if os.environ["TIDY_SKIP_KNOWN"] == "1" and os.path.exists(passed_file):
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
        # A batch's object lists every source of the batch among its inputs; no source
        # includes another, so a change to one of them touches that one alone.
        if path not in changed and output in deps_of and not (touched.get(output, set()) - ours):
            continue
    if key in known:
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
if [ "$count" -eq 0 ] && [ "$mode" = full ]; then
  echo "tidy: no source matches" >&2
  exit 2
fi
if [ "$mode" = since ] && [ "$limit" -gt 0 ] && [ "$count" -gt "$limit" ]; then
  echo "tidy: $count sources differ from the clean commit ${base:0:12} (or include a header that does) and are not recorded clean here: more than the $limit this check takes (TIDY_LIMIT)" >&2
  echo "tidy: move the clean commit on where the developers' checks are recorded: bash scripts/tidy.sh --mark, then commit scripts/tidy-clean" >&2
  exit 1
fi

started=$SECONDS
if [ "$count" -gt 0 ]; then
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

  # Record what was found clean. Clones and runs at once append whole lines under a lock;
  # a record grown past 40,000 lines keeps its newest 20,000 (a key dropped only costs a
  # second check).
  python3 - "$passed" "$work/keys" <<'PY'
import fcntl, os, sys
passed, found = sys.argv[1:3]
lines = open(found).read()
with open(passed + ".lock", "a") as lock:
    fcntl.flock(lock, fcntl.LOCK_EX)
    with open(passed, "a") as out:
        out.write(lines)
    kept = open(passed).readlines()
    if len(kept) > 40000:
        with open(passed + ".new", "w") as out:
            out.writelines(kept[-20000:])
        os.replace(passed + ".new", passed)
PY
  if [ -s "$work/keys" ]; then
    echo "tidy: recorded $(grep -c . "$work/keys") clean sources in $passed"
  fi
elif [ "$mode" != full ]; then
  echo "tidy: nothing to check: every source is as in ${base:0:12} or was found clean as it is now ($passed)"
fi
if [ "$mode" != full ] && [ -n "$base" ] && ! grep -qx all "$work/changed"; then
  echo "tidy: checked what differs from ${base:0:12} ($(grep -c . "$work/changed") files changed)"
fi
if [ "$mode" = mark ]; then
  if [ $# -gt 0 ] || [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "tidy: not marked: only a run over a work tree without changes marks a clean commit"
  else
    printf '%s\nflags %s\n' "$(git rev-parse HEAD)" "$(cat "$work/flags")" >"$marker"
    if grep -qx all "$work/changed"; then how="every source"; else how="what differs from ${base:0:12}"; fi
    echo "tidy: marked $(git rev-parse --short HEAD) clean in $marker (checked $how); commit it"
  fi
fi
