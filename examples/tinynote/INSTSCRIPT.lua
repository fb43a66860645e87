-- TinyNote's install script: a per-user install into %LOCALAPPDATA%\Programs\TinyNote,
-- a Start-menu shortcut and an entry in Apps & features.
local function StartMenuFolder()
  Lua_RegVarByCSIDL("PROGRAMS", 2)
  return "%PROGRAMS%\\" .. global_product_name
end

function ZULSE_BeforeInit()
  global_install_path = Lua_ExpandEnv("%LOCALAPPDATA%\\Programs\\TinyNote")
end

function ZULSE_OnInstall()
  local dir = global_install_path
  if not Lua_CreateDirectory(dir) then
    error("cannot create " .. dir)
  end
  if not Lua_UnCompress7z("APP.7Z", dir, false) then
    error("the payload could not be unpacked into " .. dir)
  end
  -- The uninstaller reads the configuration and its script beside itself.
  Lua_ExtractResource("LUA", "GLOBAL_VAR.LUAC", dir .. "\\Uninst.dar0")
  Lua_ExtractResource("LUA", "UNINSTSCRIPT.LUAC", dir .. "\\Uninst.dar1")

  local menu = StartMenuFolder()
  Lua_CreateDirectory(menu)
  Lua_CreateShortcut(dir .. "\\TinyNote.exe", menu .. "\\TinyNote.lnk", "", "TinyNote")

  local key = global_uninst_sub_key
  Lua_RegAdd("HKCU", key, "DisplayName", "REG_SZ", global_product_name, true)
  Lua_RegAdd("HKCU", key, "DisplayVersion", "REG_SZ", global_version, true)
  Lua_RegAdd("HKCU", key, "Publisher", "REG_SZ", "TinyNote Example", true)
  Lua_RegAdd("HKCU", key, "InstallLocation", "REG_SZ", dir, true)
  Lua_RegAdd("HKCU", key, "DisplayIcon", "REG_SZ", dir .. "\\TinyNote.exe", true)
  Lua_RegAdd("HKCU", key, "UninstallString", "REG_SZ", "\"" .. dir .. "\\Uninstall.exe\"", true)
  Lua_Logout("TinyNote installed in " .. dir)
end
