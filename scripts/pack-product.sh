#!/usr/bin/env bash
# Makes a product's installer from one folder, with no Lua compiler of its own:
#   scripts/pack-product.sh PRODUCT_FOLDER OUTPUT.exe
# PRODUCT_FOLDER holds
#   GLOBAL_VAR.lua, INSTSCRIPT.lua  the configuration table and the install script
#   UNINSTSCRIPT.lua                 the uninstall script (optional)
#   payload/                         the files the install script unpacks
#   skin/                            the window's skin: Layout/Layout.xml, font.xml, Image/...;
#                                    SVG drawings under skin/png-sources/ become the PNG images
#                                    at the five display scales (name.png, name@125.png ...)
#   MicrosoftEdgeWebview2Setup.exe   Microsoft's WebView2 bootstrapper (RCDATA 251); not needed
#                                    when GLOBAL_VAR.lua sets global_webview2_required = false
# "zulpack check" first names every problem of the folder (file:line:column: what) and
# stops the packing with exit code 1; then zulpack compiles the Lua sources (named as
# they stand in the folder), zips the skin and writes OUTPUT.exe, making its folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/env.sh"
[ $# -eq 2 ] || { echo "usage: $0 PRODUCT_FOLDER OUTPUT.exe" >&2; exit 2; }
[ -d "$1" ] || { echo "$0: $1: no such product folder" >&2; exit 1; }
product=$(cd "$1" && pwd)
output=$(realpath -m "$2")
windows() { local p=${1//\//\\}; echo "Z:$p"; }
zulpack() { wine "$ZUL_BUILD/bin/zulpack.exe" "$@"; }

zulpack check "$(windows "$product")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# As zul_add_payload: LZMA2 in independent 4 MiB blocks, which the engine decodes on several threads.
(cd "$product/payload" && 7zz a -t7z -m0=BCJ -m1=LZMA2:d=4m:c=4m -ms=on -bso0 -bsp0 "$work/App.7z" ./*)
cp -r "$product/skin" "$work/skin"
if [ -d "$work/skin/png-sources" ]; then
  mkdir -p "$work/skin/Image"
  for svg in "$work"/skin/png-sources/*.svg; do
    name=$(basename "$svg" .svg)
    rsvg-convert -z 1.0 -o "$work/skin/Image/$name.png" "$svg"
    for scale in 125 150 175 200; do
      rsvg-convert -z "$((scale / 100)).$((scale % 100))" -o "$work/skin/Image/$name@$scale.png" "$svg"
    done
  done
  rm -r "$work/skin/png-sources"
fi

args=(LUA GLOBAL_VAR.LUAC GLOBAL_VAR.lua LUA INSTSCRIPT.LUAC INSTSCRIPT.lua)
[ -f "$product/UNINSTSCRIPT.lua" ] && args+=(LUA UNINSTSCRIPT.LUAC UNINSTSCRIPT.lua)
args+=(ZIP 249 "$(windows "$work/skin")" _7Z APP.7Z "$(windows "$work/App.7z")")
[ -f "$product/MicrosoftEdgeWebview2Setup.exe" ] &&
  args+=(RCDATA 251 "$(windows "$product/MicrosoftEdgeWebview2Setup.exe")")
cd "$product"
zulpack "$(windows "$ZUL_BUILD/bin/zulinstaller.exe")" "$(windows "$output")" "${args[@]}"
