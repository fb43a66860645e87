#!/usr/bin/env bash
# scripts/pack-product.sh on a product folder made of Orvanta's sources, without a manifest
# (zulpackbuild_test.sh tests "zulpack build" itself): the installer carries the scripts,
# the skin with its rendered PNG scales, the bootstrapper and the payload with its own
# Uninstall.exe, and nothing the wrapper's manifest leaves out (no statistics library, the
# engine's version).
#   packproduct_test.sh SOURCE_ROOT BUILD_FOLDER
set -euo pipefail
root=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
product=$work/product
mkdir -p "$product"
cp "$root"/resources/*.lua "$product/"
cp -r "$root/resources/skin" "$product/skin"
cp -r "$build/resources/payload" "$product/payload"
cp "$build/resources/OrvantaWebView2Setup.exe" "$product/MicrosoftEdgeWebview2Setup.exe"

ZUL_BUILD=$build "$root/scripts/pack-product.sh" "$product" "$work/Setup.exe"

fail() { echo "FAIL: $*" >&2; exit 1; }
extract() { 7zz e -tPE -bso0 -bsp0 -y -o"$work/out" "$work/Setup.exe" ".rsrc/0/$1" >/dev/null; }
resources=$(7zz l -tPE "$work/Setup.exe")
for name in LUA/GLOBAL_VAR.LUAC LUA/INSTSCRIPT.LUAC LUA/UNINSTSCRIPT.LUAC; do
  grep -q "$name" <<<"$resources" || fail "the installer lacks $name"
done
if grep -q 'DLL/RYSTAT.DLL' <<<"$resources"; then fail "a statistics library was carried"; fi
extract version.txt
iconv -f utf-16le -t utf-8 "$work/out/version.txt" | grep -Eq '"ProductVersion", +"1\.0\.0\.1"' ||
  fail "the product version is not the engine's"
extract ZIP/249
entries=$(7zz l -tzip -slt "$work/out/249" | sed -n 's/^Path = //p')
for entry in Layout/Layout.xml font.xml Image/BtnInstall.svg Image/logo.png Image/logo@125.png \
             Image/BkViewInit@150.png Image/InstallBk0@175.png Image/BkViewComplete@200.png; do
  grep -qx "$entry" <<<"$entries" || fail "the skin lacks $entry"
done
grep -q png-sources <<<"$entries" && fail "the skin carries its SVG drawings"
extract RCDATA/251
cmp "$work/out/251" "$product/MicrosoftEdgeWebview2Setup.exe" || fail "RCDATA 251 differs"
extract _7Z/APP.7Z
# Stored with its first two bytes exchanged.
python3 -c "import sys; d=bytearray(open(sys.argv[1],'rb').read()); d[0],d[1]=d[1],d[0]; open(sys.argv[2],'wb').write(d)" \
  "$work/out/APP.7Z" "$work/App.7z"
7zz l "$work/App.7z" | grep -q ' Orvanta.exe$' || fail "the payload lacks Orvanta.exe"
7zz e -bso0 -y -o"$work/payload" "$work/App.7z" Uninstall.exe >/dev/null
cmp "$work/payload/Uninstall.exe" "$product/payload/Uninstall.exe" || fail "the payload's own Uninstall.exe was replaced"
echo "pack-product: scripts, skin, bootstrapper and payload as expected, nothing added"
