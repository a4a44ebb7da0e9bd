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
# marked "both ways" are circles that are still to be turned around: each is listed on
# purpose, and taking one out of the table is how a turned circle stays turned.
# engine/core has none left: its folders stand in one order, base (the floor), dsp,
# midi, voice, stream, then load, note and effects, and kernel (the roof), each
# including only folders before it; a lower folder reaches the kernel only through what
# base/ declares and the kernel defines (the engine-control call, the visit of the live
# engines, the engine block's words).
# In engine/services the client (client/) stands on every other group: it makes and owns
# their objects. The groups below it reach it only through access/, which holds its
# declaration (XSEngine.h), the command channel and the host port table and includes
# only the loader's records; the loader stands on the engine alone, with the interface
# through which it and the router reach the client's objects (ClientObjects.h).
#
# The ui tier (its own table, allowed_ui) checks every include of a file under ui/ that
# crosses a folder: "ui a b" allows files in ui/a to include headers of ui/b, or of the
# folder b of the repository when b is outside ui/ (engine/services/rules, platform/mfc,
# utils, ...). An entry whose source names a file ("ui a/File.cpp b") allows that file
# alone, for the one adapter of a folder that reaches the engine. The libraries below the
# editor (engine/, plugin/, utils/, instfile/, platform/) include nothing from ui/; the
# DLL that puts the plug-in and its editor together has its own folder, apps/vxi.
set -euo pipefail

allowed='
core dsp     base
core effects base
core effects dsp
core effects voice
core kernel  base
core kernel  dsp
core kernel  effects
core kernel  load
core kernel  midi
core kernel  note
core kernel  stream
core kernel  voice
core load    base
core load    stream
core load    voice
core midi    base
core midi    dsp
core note    base
core note    midi
core note    stream
core note    voice
core stream  base
core stream  voice
core voice   base
core voice   dsp
core voice   midi
services access loader
services client access
services client content
services client fxhost
services client instruments
services client loader
services client mixer
services client ports
services content access
services fxhost access
services fxhost instruments  both ways
services fxhost mixer        both ways
services instruments access
services instruments fxhost  both ways
services instruments mixer   both ways
services mixer access
services mixer fxhost        both ways
services mixer instruments   both ways
services mixer ports         both ways
services ports access
services ports fxhost
services ports instruments
services ports loader
services ports mixer         both ways
services rules instruments
services rules ports
'

# The editor. The toolkit reaches only platform/mfc. The editor window (window) sits on
# its feature folders (rack, effects, loaded, presets) and the instrument editor
# (instedit), and holds the adapters that give each of them its engine; a feature folder
# reaches the window only through its floor, window/base, and the toolkit. In instedit,
# the edit model reaches the engine only through its interface (EditInstrument.h, with
# the engine's record layouts) and the one adapter behind it; the rule editors likewise
# through theirs (RuleEngine.h) and the one adapter behind it.
allowed_ui='
ui instedit/editpage platform/mfc
ui instedit/editpage toolkit
ui instedit/editpage toolkit/controls
ui instedit/editpage toolkit/controls/tabs
ui instedit/editpage toolkit/graphs
ui instedit/editpage utils
ui instedit/editpage instedit/model
ui instedit/editpage instedit/wave
ui instedit/model    engine/core/base
ui instedit/model    instfile
ui instedit/model/EngineEditInstrument.cpp engine/services/access
ui instedit/model/EngineEditInstrument.cpp engine/services/instruments
ui instedit/model/EngineEditInstrument.cpp engine/services/ports
ui instedit/rules    engine/services/rules
ui instedit/rules    platform/mfc
ui instedit/rules    toolkit
ui instedit/rules    toolkit/controls
ui instedit/rules    toolkit/keyboard
ui instedit/rules    utils
ui instedit/rules/RuleEngineLink.cpp engine/services/access
ui instedit/rules/RuleEngineLink.cpp engine/services/instruments
ui instedit/rules/RuleEngineLink.cpp engine/services/ports
ui instedit/wave     instedit/model
ui instedit/wave     platform/mfc
ui instedit/wave     toolkit
ui instedit/wave     toolkit/controls
ui toolkit           platform/mfc
ui toolkit/controls  platform/mfc
ui toolkit/controls  toolkit
ui toolkit/controls/tabs platform/mfc
ui toolkit/controls/tabs toolkit
ui toolkit/graphs    toolkit
ui toolkit/keyboard  toolkit
ui toolkit/keyboard  toolkit/controls
ui window            engine/core/base
ui window            engine/services/access
ui window            engine/services/client
ui window            engine/services/content
ui window            engine/services/fxhost
ui window            engine/services/instruments
ui window            engine/services/loader
ui window            engine/services/mixer
ui window            engine/services/ports
ui window            engine/services/rules
ui window            instedit/editpage
ui window            instedit/model
ui window            instedit/rules
ui window            platform/mfc
ui window            plugin
ui window            toolkit
ui window            toolkit/controls
ui window            toolkit/keyboard
ui window            utils
ui window            window/base
ui window            window/effects
ui window            window/loaded
ui window            window/presets
ui window            window/rack
ui window/base       instedit/editpage
ui window/base       platform/mfc
ui window/base       toolkit
ui window/base       utils
ui window/effects    engine/core/effects
ui window/effects    platform/mfc
ui window/effects    toolkit
ui window/effects    toolkit/controls
ui window/effects    toolkit/graphs
ui window/effects    utils
ui window/effects    window/base
ui window/loaded     platform/mfc
ui window/loaded     window/base
ui window/loaded     window/rack
ui window/presets    engine/core/base
ui window/presets    engine/services/content
ui window/presets    platform/mfc
ui window/presets    utils
ui window/presets    toolkit
ui window/presets    window/base
ui window/rack       engine/services/content
ui window/rack       engine/services/fxhost
ui window/rack       instfile
ui window/rack       platform/mfc
ui window/rack       platform/vst2
ui window/rack       toolkit
ui window/rack       toolkit/controls
ui window/rack       utils
ui window/rack       window/base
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

# Prints "ui <from> <to> <file>" for every include of a file under ui/ that crosses a
# folder (folders of ui/ relative to it, others as the repository names them), and
# "below - ui <file>" for an include of ui/ from a library below the editor.
ui_edges() { # root
  (cd "$1" && [ -d ui ] && grep -rHo --include='*.h' --include='*.cpp' --include='*.c' \
     '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_0-9]*/[^"]*"' ui || true) |
    awk -F'"' '{
      file = $1; sub(/:.*/, "", file)
      from = file; sub(/^ui\//, "", from); sub(/\/[^\/]*$/, "", from)
      to = $2; sub(/\/[^\/]*$/, "", to); sub(/^ui\//, "", to)
      if (from != to) print "ui", from, to, file
    }'
  (cd "$1" && grep -rHlE --include='*.h' --include='*.cpp' --include='*.c' \
     '^[[:space:]]*#[[:space:]]*include[[:space:]]*"ui/' engine plugin utils instfile platform 2>/dev/null || true) |
    awk '{ print "below", "-", "ui", $0 }'
}

check() { # root
  local found bad
  found=$(edges "$1"; ui_edges "$1" | sort -u)
  # An include is allowed by its folder's entry or, in the ui tier, by its file's; the
  # entry that allows it counts as used, a file's before its folder's.
  bad=$(awk 'NR == FNR { if (NF >= 3) ok[$1 " " $2 " " $3] = 1; next }
             { f = $4; sub(/.*\//, "", f) }
             !(($1 " " $2 " " $3) in ok) && !(($1 " " $2 "/" f " " $3) in ok) { print }' \
          <(printf '%s\n' "$allowed" "$allowed_ui") <(printf '%s\n' "$found"))
  # Entries no edge uses any more: a circle turned around; take the line out.
  awk 'FNR == 1 { part++ }
       part == 1 { if (NF >= 3) ok[$1 " " $2 " " $3] = 1; next }
       part == 2 { if (NF >= 3) { f = $4; sub(/.*\//, "", f); k = $1 " " $2 "/" f " " $3
                                  used[(k in ok) ? k : $1 " " $2 " " $3] = 1 }; next }
       NF >= 3 && !(($1 " " $2 " " $3) in used) {
         print "layers: no include uses \"" $1 " " $2 " " $3 "\" any more; take it out of the table" }' \
    <(printf '%s\n' "$allowed" "$allowed_ui") <(printf '%s\n' "$found") <(printf '%s\n' "$allowed" "$allowed_ui")
  if [ -n "$bad" ]; then
    echo "layers: includes that the tables in scripts/layers.sh do not allow:"
    printf '%s\n' "$bad" | awk '$1 == "below" { printf "  %s -> ui (a library below the editor)\n", $4; next }
                                 $2 == "-" { printf "  engine/core -> engine/services (%s)\n", $4; next }
                                 $1 == "ui" { printf "  ui: ui/%s -> %s (%s)\n", $2, $3, $4; next }
                                 { printf "  %s: engine/%s/%s -> %s (%s)\n", $1, $1, $2, $3, $4 }'
    return 1
  fi
  echo "layers: $(printf '%s\n' "$found" | awk 'NF { print $1, $2, $3 }' | sort -u | wc -l) edges, all in the table"
}

self_test() {
  local here=$1 tmp status=0
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  (cd "$here" && find engine/core engine/services ui plugin \( -name "*.h" -o -name "*.cpp" \) -print0 | xargs -0 cp --parents -t "$tmp")
  check "$tmp" >/dev/null || { echo "layers: self-test: the sources as they are fail"; return 1; }
  # One include per kind of fault, each added alone to a copy that passes: a new edge
  # between two folders of engine/core, a new edge between two groups of engine/services,
  # engine/core reaching up into engine/services, a new edge between two folders of ui/,
  # a file of a ui folder reaching where only another file of it may, and the plug-in's
  # library reaching up into ui/.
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
          echo "core - services"
          folders=$(cd "$tmp/ui" && find . -mindepth 1 -type d | sed 's|^\./||' | sort)
          for from in $folders; do
            ls "$tmp/ui/$from"/*.cpp >/dev/null 2>&1 || continue
            for to in $folders; do
              [ "$from" != "$to" ] && ls "$tmp/ui/$to"/*.h >/dev/null 2>&1 || continue
              grep -q "^ui $from  *$to\( \|$\)" <<<"$allowed_ui" || { echo "ui $from $to"; break 2; }
            done
          done
          awk '$1 == "ui" && $2 ~ /\.cpp$/ { print "file", $2, $3; exit }' <<<"$allowed_ui"
          echo "below - ui")
  [ "$(wc -l <<<"$cases")" = 6 ] || { echo "layers: self-test: no edge outside the tables to add"; return 1; }
  while read -r tier from to; do
    local file target dir
    if [ "$tier" = below ]; then
      dir="$tmp/plugin"
      target="ui/window/PluginEditorWnd.h"
      to=ui
    elif [ "$from" = - ]; then
      dir=$(find "$tmp/engine/core" -mindepth 1 -maxdepth 1 -type d | sort | head -1)
      target="engine/services/mixer/Mixer.h"
    elif [ "$tier" = ui ]; then
      dir="$tmp/ui/$from"
      target="ui/$to/$(ls "$tmp/ui/$to" | grep '\.h$' | head -1)"
    elif [ "$tier" = file ]; then
      # Another source of the folder than the one the entry names.
      dir="$tmp/ui/${from%/*}"
      target="$to/$(ls "$tmp/$to" | grep '\.h$' | head -1)"
    else
      dir="$tmp/engine/$tier/$from"
      target="engine/$tier/$to/$(ls "$tmp/engine/$tier/$to" | grep '\.h$' | head -1)"
    fi
    file=$(find "$dir" -maxdepth 1 -name '*.cpp' ! -name "${from##*/}" | sort | head -1)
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
