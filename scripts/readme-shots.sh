#!/usr/bin/env bash
# Makes the README's pictures again: runs the screenshot tests that show the editor inside
# the plug-in (the rack and the edit page), the effects window and the convolution editor
# (every shard of their programs), then copies their pictures to docs/screenshots.
# Arguments pass to scripts/test.sh.
#   scripts/readme-shots.sh            (BUILD_ROOT=build by default)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build_root=${BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$here/$build_root" ;; esac

bash "$here/scripts/test.sh" -R '^(e2e_editor_tests|ui_window_effects_tests(_shard[0-9]+)?|fx_convolution_editor_tests(_shard[0-9]+)?)$' "$@"

shots="$build_root/x64/bin/screenshots"
out="$here/docs/screenshots"
mkdir -p "$out"
# <picture the tests write> <name in docs/screenshots>
while read -r from to; do
  [ -f "$shots/$from" ] || { echo "readme-shots: the tests wrote no $shots/$from" >&2; exit 1; }
  cp "$shots/$from" "$out/$to"
  echo "readme-shots: docs/screenshots/$to"
done <<'LIST'
e2e-editor/06-loaded.png rack.png
e2e-editor/07-edit-page.png edit-page.png
editor/effects-four-buses.png effects.png
fx_convolution_editor/vip_in_host.png convolution.png
LIST
