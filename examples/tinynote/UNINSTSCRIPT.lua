-- TinyNote's uninstall script. It removes the product's files, the shortcut and the
-- uninstall entry; the uninstaller then removes its own files and the empty folder.
local function Folder(path)
  return (path or ""):gsub("\\+$", ""):lower()
end

function ZULSE_BeforeUninstall()
  local recorded = Lua_RegQuery("HKCU", global_uninst_sub_key, "InstallLocation")
  if not recorded then
    return false, global_product_name .. " is not installed for this user."
  end
  if Folder(recorded) ~= Folder(global_uninstall_path) then
    return false, global_product_name .. " is installed in " .. recorded .. ", not here. Nothing was deleted."
  end
  return true
end

function ZULSE_OnUninstall()
  Lua_KillAllTaskByName("TinyNote.exe")
  if Lua_RegVarByCSIDL("PROGRAMS", 2) then
    Lua_DelFileRecursive("%PROGRAMS%\\" .. global_product_name)
  end
  Lua_RegDel("HKCU", global_uninst_sub_key)
  -- The running Uninstall.exe stays: the uninstaller deletes it when it has ended.
  Lua_DelFileRecursiveEx(global_uninstall_path, function(path, err)
    return 0
  end)
  Lua_Logout("TinyNote removed from " .. global_uninstall_path)
end
