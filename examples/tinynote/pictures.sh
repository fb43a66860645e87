#!/usr/bin/env bash
# pictures.sh TINYNOTE_SETUP_EXE SKINRENDER_EXE DOCS_FOLDER
# Renders the three views of TinyNote's installer window from the skin its installer
# carries (ZIP 249) at 100 % and 150 % into DOCS_FOLDER/tinynote-<view>-<scale>.png, each
# view selected in turn, with what the engine puts into it: the folder the install script
# chooses in the first view, the English progress label at 60 %. The Wine session of
# scripts/env.sh and scripts/wine-session.sh must be up.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
7zz e -tPE -bso0 -bsp0 -o"$work" "$1" ".rsrc/0/ZIP/249"
7zz x -bso0 -bsp0 -o"$work/skin" "$work/249"
"$here/../../scripts/render-views.sh" "$2" "$work/skin" Layout/Layout.xml TabMain tinynote "$3" \
  first-view progress-view complete-view -- \
  -e 's/text="Installing...  (75%)"/text="Installing...  (60%)"/' \
  -e 's/max="100" value="0"/max="100" value="60"/' \
  -e 's/text="\$global_install_path\$"/text="C:\\Users\\Ada\\AppData\\Local\\Programs\\TinyNote"/'
