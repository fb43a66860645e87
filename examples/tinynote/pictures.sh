#!/usr/bin/env bash
# pictures.sh TINYNOTE_SETUP_EXE SKINRENDER_EXE DOCS_FOLDER
# Renders the three views of TinyNote's installer window from the skin its installer
# carries (ZIP 249) at 100 % and 150 % into DOCS_FOLDER/tinynote-<view>-<scale>.png, each
# view selected in turn, with what the engine puts into it: the folder the install script
# chooses in the first view, the English progress label at 60 %. The
# Wine session of scripts/env.sh and scripts/wine-session.sh must be up.
set -euo pipefail
setup=$1
render=$2
docs=$3
mkdir -p "$docs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
7zz e -tPE -bso0 -bsp0 -o"$work" "$setup" ".rsrc/0/ZIP/249"
7zz x -bso0 -bsp0 -o"$work/skin" "$work/249"
views=(first-view progress-view complete-view)
for index in 0 1 2; do
  copy="$work/${views[$index]}"
  cp -r "$work/skin" "$copy"
  sed -i -e "s/name=\"TabMain\" selectedid=\"0\"/name=\"TabMain\" selectedid=\"$index\"/" \
      -e 's/text="Installing...  (75%)"/text="Installing...  (60%)"/' \
      -e 's/max="100" value="0"/max="100" value="60"/' \
      -e 's/text="\$global_install_path\$"/text="C:\\Users\\Ada\\AppData\\Local\\Programs\\TinyNote"/' \
      "$copy/Layout/Layout.xml"
  for percent in 100 150; do
    out="$docs/tinynote-${views[$index]}-$percent.png"
    wine "$render" "$(winepath -w "$copy")" Layout/Layout.xml "$percent" "$(winepath -w "$out")"
    echo "$out"
  done
done
