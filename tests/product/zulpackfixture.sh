# What the tests of "zulpack build" share, sourced by them with their arguments
# (SOURCE_ROOT BUILD_FOLDER): the Wine session, a work folder removed at the end ($work),
# w PATH (its Windows form), and make_product FOLDER, which writes a small product folder:
# the manifest, the three scripts (no WebView2, no backup run), a payload with a program, a
# nested folder with a Unicode-named file, an empty file and an empty folder, a skin with an
# SVG image and an SVG drawing of a PNG, and a one-image icon.
root=$1 build=$2
export ZUL_BUILD=$build
. "$root/scripts/env.sh"
. "$root/scripts/wine-session.sh" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
w() { winepath -w "$1"; }

make_product() {
  rm -rf "$1"
  mkdir -p "$1/payload/docs" "$1/payload/bin" "$1/payload/empty folder" "$1/skin/Layout" "$1/skin/Image" \
    "$1/skin/png-sources"
  cat >"$1/zulpack.ini" <<'EOF'
# The fixture product's manifest.
version = 2.3.4.5
icon = product.ico
EOF
  cat >"$1/GLOBAL_VAR.lua" <<'EOF'
global_product_name = "Zulpack fixture"
global_app_id = 77
global_main_app_name = "Fixture.exe"
global_webview2_required = false
global_client_backup_run = false
EOF
  cat >"$1/INSTSCRIPT.lua" <<'EOF'
function ZULSE_BeforeInit()
  global_install_path = os.getenv("LOCALAPPDATA") .. "\\ZulpackFixture"
end

function ZULSE_OnInstall()
  Lua_CreateDirectory(global_install_path)
  Lua_Logout("unpacked " .. tostring(Lua_UnCompress7z("APP.7Z", global_install_path, false, function() end)))
  Lua_ExtractResource("LUA", "GLOBAL_VAR.LUAC", global_install_path .. "\\Uninst.dar0")
  Lua_ExtractResource("LUA", "UNINSTSCRIPT.LUAC", global_install_path .. "\\Uninst.dar1")
end
EOF
  cat >"$1/UNINSTSCRIPT.lua" <<'EOF'
function ZULSE_BeforeUninstall()
  return true
end

function ZULSE_OnUninstall()
  Lua_DelFileRecursiveEx(global_uninstall_path, function(path, err)
    Lua_Logout("left " .. path .. " (error " .. err .. ")")
    return 0
  end)
end
EOF
  cp /usr/lib/i386-linux-gnu/wine/i386-windows/notepad.exe "$1/payload/Fixture.exe"
  echo "read me" >"$1/payload/docs/说明 readme.txt"
  : >"$1/payload/empty.txt"
  cat >"$1/skin/Layout/Layout.xml" <<'EOF'
<Window size="600,460">
  <Include source="font.xml" />
  <VerticalLayout bkimage="Image/bk.svg">
    <Control bkimage="Image/logo.png" />
  </VerticalLayout>
</Window>
EOF
  echo '<Window><Font id="0" name="Arial" size="12" /></Window>' >"$1/skin/font.xml"
  echo '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>' >"$1/skin/Image/bk.svg"
  echo '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="8"><rect width="16" height="8" fill="#2a6"/></svg>' \
    >"$1/skin/png-sources/logo.svg"
  # One 16x16 32-bit image: the header, its directory entry, the bitmap and its mask.
  python3 - "$1/product.ico" <<'EOF'
import struct, sys
bitmap = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, 0, 0, 0, 0, 0) + b"\x40\x80\xc0\xff" * 256 + b"\0" * 64
icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(bitmap), 22) + bitmap
open(sys.argv[1], "wb").write(icon)
EOF
}
