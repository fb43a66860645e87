#!/usr/bin/env bash
# render-views.sh SKINRENDER_EXE SKIN_FOLDER LAYOUT TAB_LAYOUT NAME DOCS_FOLDER VIEW... [-- SED_ARGUMENT...]
# Renders each view of the tab layout TAB_LAYOUT (by its name) in LAYOUT of a skin folder at
# 100 % and 150 % into DOCS_FOLDER/NAME-<VIEW>-<scale>.png: the Nth VIEW is the tab's Nth
# view, selected in a copy of the skin whose LAYOUT the SED_ARGUMENTs (sed's -e ...) also
# edit, to put in the texts a program sets at run time. The Wine session of
# scripts/env.sh and scripts/wine-session.sh must be up.
set -euo pipefail
render=$1 skin=$2 layout=$3 tab=$4 name=$5 docs=$6
shift 6
views=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do views+=("$1"); shift; done
[ $# -gt 0 ] && shift
mkdir -p "$docs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for index in "${!views[@]}"; do
  copy="$work/${views[$index]}"
  cp -r "$skin" "$copy"
  sed -i -e "s/name=\"$tab\" selectedid=\"0\"/name=\"$tab\" selectedid=\"$index\"/" "$@" "$copy/$layout"
  for percent in 100 150; do
    out="$docs/$name-${views[$index]}-$percent.png"
    wine "$render" "$(winepath -w "$copy")" "$layout" "$percent" "$(winepath -w "$out")"
    echo "$out"
  done
done
