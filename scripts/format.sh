#!/usr/bin/env bash
# Formats the tracked C and C++ sources with the style in .clang-format.
#   scripts/format.sh           rewrite every file that differs from the style
#   scripts/format.sh --check   change nothing; list the files that differ and fail
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
command -v clang-format >/dev/null || { echo "format: clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 2; }

mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || exit 0

if [ "${1:-}" = "--check" ]; then
  # clang-format names each file that differs in its warnings ("file:line:col: error: ...").
  mapfile -t differing < <(printf '%s\0' "${files[@]}" |
    xargs -0 -n 32 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*clang-format-violations.*/\1/p' | sort -u)
  if [ ${#differing[@]} -gt 0 ]; then
    echo "format: ${#differing[@]} file(s) differ from the style in .clang-format:"
    printf '  %s\n' "${differing[@]}"
    echo "format: run 'bash scripts/format.sh' to reformat them"
    exit 1
  fi
  echo "format: ${#files[@]} files follow the style"
  exit 0
fi

printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" clang-format -i
