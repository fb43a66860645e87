#!/usr/bin/env bash
# pictures.sh SKINRENDER_EXE SKIN_FOLDER DOCS_FOLDER
# Renders the uninstaller's three views (Layout/Uninstall.xml of the product's staged skin,
# build/resources/skin) at 100 % and 150 % into DOCS_FOLDER/uninstall-<view>-<scale>.png,
# each view selected in turn and holding the texts the uninstaller puts into it for Orvanta
# (the question, a bar at 60 %, the done text). The Wine session of scripts/env.sh and
# scripts/wine-session.sh must be up.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/../../scripts/render-views.sh" "$1" "$2" Layout/Uninstall.xml TabUninstall uninstall "$3" \
  confirm-view progress-view done-view -- \
  -e 's/text="确定要卸载吗？"/text="确定要完全卸载 Orvanta 及其所有组件吗？"/' \
  -e 's/text="正在卸载...  (0%)"/text="正在卸载...  (60%)"/' \
  -e 's/max="100" value="0"/max="100" value="60"/' \
  -e 's/name="LabelDoneText" \(.*\)text=""/name="LabelDoneText" \1text="Orvanta 已成功卸载。"/'
