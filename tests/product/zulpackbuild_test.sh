#!/usr/bin/env bash
# "zulpack build" as a product team uses it: a product folder with its manifest, packed
# into a folder that does not exist yet, carries what the manifest and the folder say (the
# chunks luac5.2 makes of the sources, the skin with its SVG drawings rendered to PNG, the
# version, the icon, the statistics library, no bootstrapper for a product without WebView2,
# the payload in independent LZMA2 blocks with the skinned uninstaller in it); the installer
# installs silently and its uninstaller removes the product.
#   zulpackbuild_test.sh SOURCE_ROOT BUILD_FOLDER
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/zulpackfixture.sh" "$@"
fail() { echo "FAIL: $*" >&2; exit 1; }

product=$work/product
make_product "$product"
# x86 program images, more than two 4 MiB blocks of them.
size=0
for dll in /usr/lib/i386-linux-gnu/wine/i386-windows/*.dll; do
  [ $size -gt $((9 << 20)) ] && break
  cp "$dll" "$product/payload/bin/"
  size=$((size + $(stat -c %s "$dll")))
done

output="$work/dist/new folder/Setup.exe"
wine "$build/bin/zulpack.exe" build "$(w "$product")" "$(w "$output")" 2>"$work/build.err" ||
  fail "the product did not build: $(cat "$work/build.err")"
[ -f "$output" ] || fail "no installer in the folder that did not exist"
[ -z "$(ls "$work/dist/new folder" | grep -v '^Setup.exe$')" ] || fail "parts left beside the installer"

extract() { 7zz e -tPE -bso0 -bsp0 -y -o"$work/out" "$output" ".rsrc/0/$1" >/dev/null; }
for name in GLOBAL_VAR INSTSCRIPT UNINSTSCRIPT; do
  extract "LUA/$name.LUAC"
  (cd "$product" && luac5.2 -o "$work/$name.expected" "$name.lua")
  cmp "$work/out/$name.LUAC" "$work/$name.expected" || fail "$name.LUAC differs from luac5.2's chunk"
done
extract ZIP/249
entries=$(7zz l -tzip -slt "$work/out/249" | sed -n 's/^Path = //p')
for entry in Layout/Layout.xml font.xml Image/bk.svg Image/logo.png Image/logo@125.png Image/logo@150.png \
             Image/logo@175.png Image/logo@200.png; do
  grep -qx "$entry" <<<"$entries" || fail "the skin lacks $entry"
done
if grep -q png-sources <<<"$entries"; then fail "the skin carries its SVG drawings"; fi
7zz e -tzip -bso0 -y -o"$work/png" "$work/out/249" Image/logo@150.png >/dev/null
file "$work/png/logo@150.png" | grep -q 'PNG image data, 24 x 12, 8-bit/color RGBA' ||
  fail "logo@150.png: $(file "$work/png/logo@150.png")"
resources=$(7zz l -tPE "$output")
if grep -q 'RCDATA/251' <<<"$resources"; then fail "a bootstrapper was packed for a product without WebView2"; fi
extract DLL/RYSTAT.DLL
cmp "$work/out/RYSTAT.DLL" "$build/bin/rystat.dll" || fail "RYSTAT.DLL is not the kit's statistics library"
extract version.txt
version=$(iconv -f utf-16le -t utf-8 "$work/out/version.txt" | tr -d '\r')
grep -Eq '^ *PRODUCTVERSION +2, *3, *4, *5$' <<<"$version" || fail "the fixed product version: $version"
grep -Eq '"ProductVersion", +"2\.3\.4\.5"' <<<"$version" || fail "the ProductVersion text: $version"
# The icon group names the fixture's one image (7zz gives an image as an .ico file of its own
# header and directory, then the image).
extract GROUP_ICON/128
read -r count id < <(python3 -c "import struct, sys; d = open(sys.argv[1], 'rb').read()
print(struct.unpack_from('<H', d, 4)[0], struct.unpack_from('<H', d, 18)[0])" "$work/out/128")
[ "$count" = 1 ] || fail "the icon group has $count images, not the product's one"
extract "ICON/$id.ico"
cmp -i 22 "$work/out/$id.ico" "$product/product.ico" || fail "the icon's image is not the product's"

# The payload: as 7zz reads it, the folder's files with the skinned uninstaller added, and
# LZMA2 with a dictionary reset at least every 4 MiB.
extract _7Z/APP.7Z
python3 - "$work/out/APP.7Z" "$work/App.7z" <<'EOF'
import sys
d = bytearray(open(sys.argv[1], "rb").read()); d[0], d[1] = d[1], d[0]; open(sys.argv[2], "wb").write(d)
EOF
7zz t "$work/App.7z" >/dev/null || fail "7zz finds the payload damaged"
7zz l -slt "$work/App.7z" | grep -qx 'Method = BCJ LZMA2:22' || fail "the payload is not BCJ + LZMA2 4 MiB: $(7zz l -slt "$work/App.7z" | grep Method)"
7zz x -bso0 -o"$work/unpacked" "$work/App.7z"
diff -r --exclude=Uninstall.exe "$product/payload" "$work/unpacked" || fail "the payload differs from the folder"
[ -d "$work/unpacked/empty folder" ] || fail "the empty folder is missing"
7zz e -tPE -bso0 -y -o"$work/uninstaller" "$work/unpacked/Uninstall.exe" .rsrc/0/ZIP/249 >/dev/null
cmp "$work/uninstaller/249" "$work/out/249" || fail "Uninstall.exe does not carry the product's skin"
python3 - "$work/App.7z" "$size" <<'EOF' || fail "the payload is not in independent blocks"
import sys
data, total = open(sys.argv[1], "rb").read(), int(sys.argv[2])
pos, resets, unpacked = 32, 0, 0
while data[pos]:
    control = data[pos]
    if control < 0x80:
        size = (data[pos + 1] << 8 | data[pos + 2]) + 1
        resets += control == 1
        pos, unpacked = pos + 3 + size, unpacked + size
    else:
        size = ((control & 0x1F) << 16 | data[pos + 1] << 8 | data[pos + 2]) + 1
        packed = (data[pos + 3] << 8 | data[pos + 4]) + 1
        resets += control >= 0xE0
        pos, unpacked = pos + 5 + (control >= 0xC0) + packed, unpacked + size
assert resets >= 3 and unpacked // resets <= 4 << 20, (resets, unpacked)
print(f"payload: {unpacked} bytes in {resets} independent blocks")
EOF

# Installed silently, then removed by its uninstaller.
local_appdata=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
target=$(winepath -u "$local_appdata\\ZulpackFixture")
rm -rf "$target"
set +e
wine "$build/bin/tracecatch.exe" --timeout 120000 "$(w "$output")" /InstallSlience true >"$work/run.txt" 2>&1
code=$?
set -e
[ $code -eq 0 ] || { cat "$work/run.txt"; fail "the installer exited with $code"; }
diff -r --exclude=Uninstall.exe --exclude='Uninst.dar*' "$product/payload" "$target" || fail "the installed files differ"
for name in Uninstall.exe Uninst.dar0 Uninst.dar1; do [ -f "$target/$name" ] || fail "$name was not installed"; done
echo "installed $(find "$target" -type f | wc -l) files"
set +e
wine "$target/Uninstall.exe" /S
code=$?
set -e
[ $code -eq 0 ] || fail "Uninstall.exe exited with $code"
# Uninstall.exe hands over to a copy of itself, which removes the folder, itself last.
for _ in $(seq 600); do [ -e "$target" ] || break; sleep 0.1; done
[ ! -e "$target" ] || fail "the product is still in $target: $(find "$target")"
echo "zulpack build: the product folder packed, installed and uninstalled"
