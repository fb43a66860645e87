#!/usr/bin/env bash
# pictures.sh SKINRENDER_EXE SKIN_FOLDER DOCS_FOLDER
# Renders the uninstaller's three views (Layout/Uninstall.xml of the product's staged skin,
# build/resources/skin) at 100 % and 150 % into DOCS_FOLDER/uninstall-<view>-<scale>.png,
# each view selected in turn and holding the texts the uninstaller puts into it for Orvanta
# (the question, a bar at 60 %, the done text). The Wine session of scripts/env.sh and
# scripts/wine-session.sh must be up.
set -euo pipefail
render=$1
skin=$2
docs=$3
mkdir -p "$docs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
views=(confirm-view progress-view done-view)
for index in 0 1 2; do
  copy="$work/${views[$index]}"
  cp -r "$skin" "$copy"
  sed -i -e "s/name=\"TabUninstall\" selectedid=\"0\"/name=\"TabUninstall\" selectedid=\"$index\"/" \
      -e 's/text="确定要卸载吗？"/text="确定要完全卸载 Orvanta 及其所有组件吗？"/' \
      -e 's/text="正在卸载...  (0%)"/text="正在卸载...  (60%)"/' \
      -e 's/max="100" value="0"/max="100" value="60"/' \
      -e 's/name="LabelDoneText" \(.*\)text=""/name="LabelDoneText" \1text="Orvanta 已成功卸载。"/' \
      "$copy/Layout/Uninstall.xml"
  for percent in 100 150; do
    out="$docs/uninstall-${views[$index]}-$percent.png"
    wine "$render" "$(winepath -w "$copy")" Layout/Uninstall.xml "$percent" "$(winepath -w "$out")"
    echo "$out"
  done
done
