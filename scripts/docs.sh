#!/usr/bin/env bash
# Checks that the docs (README.md, docs/*.md, bench/README.md) name only what is there, so
# that a file moved, a folder renamed or an include taken out shows up as a failing test
# rather than as a doc a newcomer trips on.
#   scripts/docs.sh               check the docs of this checkout
#   scripts/docs.sh --root <dir>  check the docs of another tree
#   scripts/docs.sh --self-test   show that the check refuses a doc that names what is not there
#
# What it checks:
# - every repository path a doc names, in backticks or as a link, exists: a path with a
#   folder in it is found from the top of the tree, or as the end of a path that exists
#   (the docs name sub-folders from their folder: `base/` in `ui/window/`); a bare file
#   name with a source or doc extension exists somewhere; a link is found from the doc's
#   folder. Names with a pattern in them (`Qfx<Name>Kernel.cpp`, `EngineControl*.h`) and
#   what a build makes (`build/...`) are not checked;
# - every function or class a doc names in code form (`CName`, `Name::Method`, `Name()`)
#   is a word of the sources;
# - the README's folder table: each folder's "May include" names every folder and header
#   of ours that the folder's sources include (a row whose column says "anything" or
#   "everything" is not checked), and each folder or header it names outside the folder
#   is included by at least one of them ("nothing of ours" names none).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
root=$here
mode=check
case "${1:-}" in
  --root) root=$(cd "$2" && pwd) ;;
  --self-test) mode=self ;;
  "") ;;
  *) echo "usage: $0 [--root <dir> | --self-test]" >&2; exit 2 ;;
esac

check() { # root
  python3 - "$1" <<'PY'
import os, re, subprocess, sys

root = sys.argv[1]
SOURCE_EXT = ('.h', '.cpp', '.c', '.rc')
NAMED_EXT = SOURCE_EXT + ('.md', '.sh', '.py', '.txt', '.cmake', '.json', '.png', '.svg')
TOPS_SKIPPED = ('build', '.git')


def tracked_files():
    try:
        out = subprocess.run(['git', '-C', root, 'ls-files', '--cached', '--others', '--exclude-standard'], capture_output=True, text=True, check=True).stdout
        files = [f for f in out.splitlines() if f]
        if files:
            return files
    except (OSError, subprocess.CalledProcessError):
        pass
    files = []
    for d, dirs, names in os.walk(root):
        rel = os.path.relpath(d, root)
        dirs[:] = [x for x in dirs if not (rel == '.' and (x in TOPS_SKIPPED or x.startswith('build')))]
        for n in names:
            files.append(os.path.normpath(os.path.join(rel, n)))
    return files


files = [f for f in tracked_files() if os.path.exists(os.path.join(root, f))]
fileset = set(files)
dirset = set()
for f in files:
    parts = f.split('/')
    for i in range(1, len(parts)):
        dirset.add('/'.join(parts[:i]))
basenames = {}
for f in files:
    basenames.setdefault(os.path.basename(f), []).append(f)

words = set()
for f in files:
    if f.endswith(SOURCE_EXT + ('.py', '.sh', '.cmake')) or os.path.basename(f) == 'CMakeLists.txt':
        with open(os.path.join(root, f), encoding='utf-8', errors='replace') as h:
            words.update(re.findall(r'[A-Za-z_][A-Za-z0-9_]*', h.read()))

docs = [d for d in ['README.md', 'bench/README.md'] + sorted(f for f in files if re.fullmatch(r'docs/[^/]+\.md', f))
        if d in fileset]

failures = []
counts = {'paths': 0, 'names': 0, 'rows': 0}


def exists_path(token):
    t = token.rstrip('/')
    # a class's files by their common stem: `ui/window/EditorEntry`
    if t in fileset or t in dirset or t + '.h' in fileset or t + '.cpp' in fileset:
        return True
    suffix = '/' + t
    return any(p.endswith(suffix) for p in fileset) or any(p.endswith(suffix) for p in dirset)


PATH_RE = re.compile(r'[A-Za-z0-9_.\-]+(/[A-Za-z0-9_.\-]+)*/?')
CODE_RE = re.compile(r'(?:[A-Za-z_][A-Za-z0-9_]*::)*~?([A-Za-z_][A-Za-z0-9_]*)(\(\))?')


def is_path(token):
    if not PATH_RE.fullmatch(token) or '..' in token or token.startswith(('build/', '-')):
        return False
    if '/' in token:
        # a folder or file of ours, not a fraction, a date or a unit
        return bool(re.search(r'[A-Za-z]', token)) and not re.fullmatch(r'[0-9./]+[A-Za-z]*', token)
    return token.endswith(NAMED_EXT) and not token.startswith('.')


def is_code_name(token):
    m = CODE_RE.fullmatch(token)
    if not m:
        return False
    if '::' in token or m.group(2):
        return True
    name = m.group(1)
    # a class, interface, record or struct of ours: CName, IName, tName
    return bool(re.fullmatch(r'[CIt][A-Z][a-z][A-Za-z0-9]*', name))


def strip_code_blocks(text):
    out, fenced = [], False
    for line in text.splitlines():
        if line.lstrip().startswith('```'):
            fenced = not fenced
            out.append('')
            continue
        out.append('' if fenced else line)
    return '\n'.join(out)


for doc in docs:
    with open(os.path.join(root, doc), encoding='utf-8') as h:
        text = strip_code_blocks(h.read())
    for lineno, line in enumerate(text.splitlines(), 1):
        spans = re.findall(r'`([^`]+)`', line)
        for span in spans:
            token = span.strip()
            if is_path(token):
                counts['paths'] += 1
                t = token
                if '/' not in t.rstrip('/'):
                    if t.rstrip('/') not in basenames and not exists_path(t):
                        failures.append(f'{doc}:{lineno}: names `{token}`, which is not there')
                elif not exists_path(t):
                    failures.append(f'{doc}:{lineno}: names `{token}`, which is not there')
            elif is_code_name(token):
                counts['names'] += 1
                name = CODE_RE.fullmatch(token).group(1)
                if name not in words:
                    failures.append(f'{doc}:{lineno}: names `{token}`, which no source defines')
        for target in re.findall(r'\]\(([^)\s]+)\)', re.sub(r'`[^`]*`', '', line)):
            if re.match(r'[a-z]+:', target) or target.startswith('#'):
                continue
            path = target.split('#')[0]
            full = os.path.normpath(os.path.join(os.path.dirname(doc), path))
            if full not in fileset and full not in dirset:
                failures.append(f'{doc}:{lineno}: links to {target}, which is not there')

# The README's folder table.
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
TOPS = sorted({f.split('/')[0] for f in files if '/' in f})


def includes_of(folder):
    """(source, target) for every include of ours from a source under `folder`."""
    edges = []
    for f in files:
        if not f.startswith(folder + '/') or not f.endswith(SOURCE_EXT):
            continue
        with open(os.path.join(root, f), encoding='utf-8', errors='replace') as h:
            for target in INCLUDE_RE.findall(h.read()):
                if '/' in target and target.split('/')[0] in TOPS:
                    edges.append((f, target))
    return edges


def resolve(token, folder):
    """What a name in the "May include" column stands for: a folder or a file of ours."""
    t = token.rstrip('/')
    if t in fileset or t in dirset:
        return t
    inside = folder + '/' + t
    if inside in fileset or inside in dirset:
        return inside
    if t in basenames and len(basenames[t]) == 1:
        return basenames[t][0]
    for base in (folder.rsplit('/', 1)[0] if '/' in folder else '',):
        near = (base + '/' + t) if base else t
        if near in dirset or near in fileset:
            return near
    return None


readme = os.path.join(root, 'README.md')
if os.path.exists(readme):
    with open(readme, encoding='utf-8') as h:
        lines = h.read().splitlines()
    in_table = False
    for lineno, line in enumerate(lines, 1):
        if line.startswith('| Folder |') and 'May include' in line:
            in_table = True
            continue
        if not in_table:
            continue
        if not line.startswith('|'):
            break
        cells = [c.strip() for c in line.strip().strip('|').split('|')]
        if len(cells) < 3 or set(cells[0]) <= set('-'):
            continue
        m = re.fullmatch(r'`([^`]+)/`', cells[0])
        if not m:
            continue
        folder = m.group(1)
        may = cells[2]
        if 'anything' in may or 'everything' in may:
            continue
        named = []
        counts['rows'] += 1
        for token in re.findall(r'`([^`]+)`', may):
            target = resolve(token, folder)
            if target is None:
                failures.append(f'README.md:{lineno}: `{folder}/` may include `{token}`, which is not there')
            else:
                named.append(target)
        edges = includes_of(folder)
        outside = [(src, tgt) for src, tgt in edges if not tgt.startswith(folder + '/')]
        unnamed = {}
        for src, tgt in outside:
            if not any(tgt == n or tgt.startswith(n + '/') for n in named):
                unnamed.setdefault(os.path.dirname(tgt), (src, tgt))
        for src, tgt in unnamed.values():
            failures.append(f'README.md:{lineno}: `{folder}/` includes `{tgt}` ({src}), which its row does not name')
        for n in named:
            if n == folder or n.startswith(folder + '/') or (folder + '/').startswith(n + '/'):
                continue
            if not any(tgt == n or tgt.startswith(n + '/') for _, tgt in outside):
                failures.append(f'README.md:{lineno}: `{folder}/` is said to include `{n}`, which none of its sources does')

for f in failures:
    print('docs: ' + f)
if failures:
    print(f'docs: {len(failures)} statement(s) name what is not there')
    sys.exit(1)
print(f"docs: {len(docs)} docs name only what is there ({counts['paths']} paths, {counts['names']} names in code "
      f"form, {counts['rows']} rows of the README's folder table)")
PY
}

if [ "$mode" = self ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/docs" "$tmp/lib/core" "$tmp/util"
  printf '#pragma once\n' >"$tmp/util/Helpers.h"
  printf '#include "util/Helpers.h"\nclass CCore {};\n' >"$tmp/lib/core/Core.h"
  good='# T\n\nThe core (`lib/core/Core.h`, `CCore`) is [documented](docs/a.md).\n\n| Folder | What | May include |\n|---|---|---|\n| `lib/` | the core | `util/` |\n| `util/` | helpers | nothing of ours |\n'
  printf "$good" >"$tmp/README.md"
  printf '# A\n\nSee `core/Core.h`.\n' >"$tmp/docs/a.md"
  check "$tmp" >/dev/null || { echo "docs self-test: a true doc was refused"; check "$tmp"; exit 1; }
  refused() { # what
    if check "$tmp" >/dev/null; then echo "docs self-test: $1 was not refused"; exit 1; fi
  }
  printf '# A\n\nSee `core/Gone.h`.\n' >"$tmp/docs/a.md"
  refused "a missing file"
  printf '# A\n\nSee `CGone::Run`.\n' >"$tmp/docs/a.md"
  refused "a missing function"
  printf '# A\n\nSee [b](b.md).\n' >"$tmp/docs/a.md"
  refused "a broken link"
  printf '# A\n' >"$tmp/docs/a.md"
  printf "${good/util\/\` |/util\/\`, \`docs/\` |}" >"$tmp/README.md"
  refused "an include edge that no source has"
  printf "${good/\`util\/\` |/nothing of ours |}" >"$tmp/README.md"
  refused "an include the table does not name"
  echo "docs self-test: the check refuses a missing file, function, link and include edge"
  exit 0
fi

check "$root"
