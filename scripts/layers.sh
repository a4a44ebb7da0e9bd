#!/usr/bin/env bash
# Checks the include edges between the folders of engine/core and between the groups of
# engine/services against the table below, so that a new dependency between two of them
# is a decision taken in this file rather than an accident of one #include.
#   scripts/layers.sh               check the sources of this checkout
#   scripts/layers.sh --root <dir>  check the engine sources below another folder
#   scripts/layers.sh --self-test   show that the check refuses includes the table lacks
#
# An edge "core a b" allows files in engine/core/a to include headers of engine/core/b;
# "services a b" likewise inside engine/services. engine/core includes nothing from
# engine/services. engine/core/base is the floor: it includes no other folder. Edges
# marked "both ways" are circles that are still to be turned
# around: each is listed on purpose, and taking one out of the table is how a turned
# circle stays turned.
set -euo pipefail

allowed='
core dsp     base
core dsp     midi     both ways
core dsp     voice    both ways
core effects base
core effects dsp
core effects voice    both ways
core kernel  base
core kernel  dsp
core kernel  load
core kernel  midi     both ways
core kernel  note
core kernel  stream
core kernel  voice    both ways
core load    base
core load    note     both ways
core load    stream
core load    voice
core midi    base
core midi    dsp      both ways
core midi    kernel   both ways
core midi    load
core midi    note     both ways
core midi    voice    both ways
core note    base
core note    load     both ways
core note    midi     both ways
core note    stream
core note    voice
core stream  base
core stream  voice
core voice   base
core voice   dsp      both ways
core voice   effects  both ways
core voice   kernel   both ways
core voice   midi     both ways
services client content      both ways
services client fxhost       both ways
services client instruments  both ways
services client loader       both ways
services client mixer        both ways
services client ports        both ways
services content client      both ways
services fxhost client       both ways
services fxhost instruments  both ways
services fxhost mixer        both ways
services instruments client  both ways
services instruments fxhost  both ways
services instruments mixer   both ways
services loader client       both ways
services mixer client        both ways
services mixer fxhost        both ways
services mixer instruments   both ways
services mixer ports         both ways
services ports client        both ways
services ports fxhost
services ports instruments
services ports mixer         both ways
services rules instruments
services rules ports
'

# Prints "<tier> <from> <to> <file>" for every include that crosses a folder of a tier,
# and "core - services <file>" for an include of engine/services from engine/core.
edges() { # root
  (cd "$1" && grep -rHo --include='*.h' --include='*.cpp' --include='*.c' \
     '^[[:space:]]*#[[:space:]]*include[[:space:]]*"engine/[a-z_]*/[^"]*"' engine/core engine/services || true) |
    awk -F'"' '{
      split($1, from, "/"); split($2, to, "/")
      # A file directly in a tier folder belongs to no group: "(top)".
      ff = (from[4] == "" || from[3] ~ /:/) ? "(top)" : from[3]
      tf = (to[4] == "") ? "(top)" : to[3]
      file = $1; sub(/:.*/, "", file)
      if (from[2] == "core" && to[2] == "services") print "core", "-", "services", file
      else if (from[2] == to[2] && ff != tf) print from[2], ff, tf, file
    }' | sort -u
}

check() { # root
  local found bad
  found=$(edges "$1")
  bad=$(awk 'NR == FNR { if (NF >= 3) ok[$1 " " $2 " " $3] = 1; next }
             !(($1 " " $2 " " $3) in ok) { print }' <(printf '%s\n' "$allowed") <(printf '%s\n' "$found"))
  # Entries no edge uses any more: a circle turned around; take the line out.
  awk 'NR == FNR { if ($0 != "") used[$1 " " $2 " " $3] = 1; next }
       NF >= 3 && !(($1 " " $2 " " $3) in used) { print "layers: no include uses \"" $1 " " $2 " " $3 "\" any more; take it out of the table" }' \
    <(printf '%s\n' "$found") <(printf '%s\n' "$allowed")
  if [ -n "$bad" ]; then
    echo "layers: includes that the table in scripts/layers.sh does not allow:"
    printf '%s\n' "$bad" | awk '$2 == "-" { printf "  engine/core -> engine/services (%s)\n", $4; next }
                                 { printf "  %s: engine/%s/%s -> %s (%s)\n", $1, $1, $2, $3, $4 }'
    return 1
  fi
  echo "layers: $(printf '%s\n' "$found" | awk 'NF { print $1, $2, $3 }' | sort -u | wc -l) edges, all in the table"
}

self_test() {
  local here=$1 tmp status=0
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  (cd "$here" && find engine/core engine/services \( -name "*.h" -o -name "*.cpp" \) -exec cp --parents {} "$tmp" \;)
  check "$tmp" >/dev/null || { echo "layers: self-test: the sources as they are fail"; return 1; }
  # One include per kind of fault, each added alone to a copy that passes: a new edge
  # between two folders of engine/core, a new edge between two groups of engine/services,
  # and engine/core reaching up into engine/services.
  local cases tier from to
  cases=$(for tier in core services; do
            for from in $(ls "$tmp/engine/$tier"); do
              [ -d "$tmp/engine/$tier/$from" ] || continue
              for to in $(ls "$tmp/engine/$tier"); do
                [ -d "$tmp/engine/$tier/$to" ] && [ "$from" != "$to" ] || continue
                grep -q "^$tier $from $to\b" <<<"$allowed" || { echo "$tier $from $to"; break 2; }
              done
            done
          done
          echo "core - services")
  [ "$(wc -l <<<"$cases")" = 3 ] || { echo "layers: self-test: no edge outside the table to add"; return 1; }
  while read -r tier from to; do
    local file target dir
    if [ "$from" = - ]; then
      dir=$(find "$tmp/engine/core" -mindepth 1 -maxdepth 1 -type d | sort | head -1)
      target="engine/services/mixer/Mixer.h"
    else
      dir="$tmp/engine/$tier/$from"
      target="engine/$tier/$to/$(ls "$tmp/engine/$tier/$to" | grep '\.h$' | head -1)"
    fi
    file=$(find "$dir" -name '*.cpp' | sort | head -1)
    cp "$file" "$file.orig"
    printf '#include "%s"\n' "$target" >>"$file"
    if out=$(check "$tmp"); then
      echo "layers: self-test: an include of $target from ${file#"$tmp"/} passed"; status=1
    elif ! grep -q -- "-> \(engine/\)\?$to " <<<"$out"; then
      echo "layers: self-test: the refusal of $target does not name it:"; echo "$out"; status=1
    fi
    mv "$file.orig" "$file"
  done <<<"$cases"
  [ $status = 0 ] && echo "layers: self-test: every added include was refused"
  return $status
}

here=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  --self-test) self_test "$here" ;;
  --root) check "$2" ;;
  "") check "$here" ;;
  *) echo "usage: scripts/layers.sh [--root <dir> | --self-test]" >&2; exit 2 ;;
esac
