-- Uninstall script of Orvanta. The installer writes this chunk as Uninst.dar1 beside the
-- client, with the configuration chunk as Uninst.dar0; Uninstall.exe runs both from a copy
-- of itself in a temporary folder and calls the events below in order. Before them it
-- sets global_uninstall_path (the folder it was installed in, already checked not to be a
-- drive root or a system or profile folder), global_uninstall_work_folder (its own
-- temporary folder, removed after it) and global_uninstall_silent. Each step of the
-- removal reports how far it has come with Lua_SetUninstallProgress (the window's bar).
--
-- Everything in the install folder goes, the client's "log" folder included: it holds
-- the program's own diagnostics, not documents of the user. Nothing outside the install
-- folder is deleted but the entries the installer made: its registry keys and values,
-- the Run value, the Start-menu folders, the desktop shortcut, the imported certificate
-- and the firewall rules.

local RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run"
local NETSH = "%windir%\\system32\\netsh.exe"
local STAT_LIBRARY = "rystat.dll"

-- Files that could not be deleted now: queued for the next restart, or left in place.
local queued_files = {}
local left_files = {}
-- The channel the installation reported, read before its key goes.
local report_union_id = nil

local function FolderKey(path)
  return (path or ""):gsub("\\+$", ""):lower()
end

-- The install folder this machine records for the product: the Add/Remove Programs entry
-- (machine-wide, else the per-user one that a standard user's install writes), else the
-- product key's AppPath.
local function RecordedInstallFolder()
  for _, place in ipairs({{global_uninst_sub_key, "InstallLocation"}, {global_reg_sub_key, "AppPath"}}) do
    for _, hkey in ipairs({"HKLM", "HKCU"}) do
      local folder = Lua_RegQuery(hkey, place[1], place[2])
      if folder and folder ~= "" then
        return folder
      end
    end
  end
  return nil
end

function ZULSE_BeforeUninstall()
  local recorded = RecordedInstallFolder()
  Lua_Logout("recorded install folder=" .. tostring(recorded))
  if recorded == nil then
    return false, string.format("没有找到 %s 的安装信息，它可能已经被卸载。", global_product_name)
  end
  -- Only the folder the uninstaller came from, and only when the machine records it.
  if FolderKey(recorded) ~= FolderKey(global_uninstall_path) then
    return false, string.format("%s 记录的安装位置（%s）与卸载程序所在位置不一致，未删除任何文件。",
                                global_product_name, recorded)
  end
  return true
end

-- Ends every running copy of a program (Lua_KillAllTaskByName ends one a call).
local function EndAll(name)
  for _ = 1, 16 do
    if not Lua_KillAllTaskByName(name) then
      return
    end
  end
end

local function RemoveFirewallRules()
  local inner = global_product_name_inner
  for _, name in ipairs({inner, inner .. " Main", inner .. " Host"}) do
    local removed = Lua_Exec(NETSH, nil, string.format("advfirewall firewall delete rule name=\"%s\"", name), true)
    Lua_Logout(string.format("firewall rule %s removed=%s", name, tostring(removed)))
  end
end

local function RemoveShortcuts()
  local product = global_product_name
  -- A pin the user made to the taskbar (nothing to unpin is success).
  Lua_Exec(string.format("%%APPDATA%%\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar\\%s.lnk", product),
           "taskbarunpin")
  if Lua_RegVarByCSIDL("COMMPROGRAMS", 23) then
    Lua_DelFileRecursive(string.format("%%COMMPROGRAMS%%\\%s", product))
  end
  if Lua_RegVarByCSIDL("PROGRAMS", 2) then
    Lua_DelFileRecursive(string.format("%%PROGRAMS%%\\%s", product))
  end
  if Lua_RegVarByCSIDL("DESKTOP", 16) then
    Lua_DeleteFile(string.format("%%DESKTOP%%\\%s.lnk", product))
  end
end

-- The rows the install wrote, machine-wide and in the per-user fallback, and the
-- configuration's custom rows.
local function RemoveRegistry()
  Lua_RegDel("HKCU", RUN_KEY, global_product_name_inner)
  for _, row in ipairs(global_custom_reg_list or {}) do
    for _, hkey in ipairs({row.hkey, "HKCU"}) do
      Lua_RegDel(hkey, row.subkey, row.value)
    end
  end
  for _, hkey in ipairs({"HKLM", "HKCU"}) do
    Lua_RegDel(hkey, global_uninst_sub_key)
    Lua_RegDel(hkey, global_reg_sub_key)
  end
end

-- The publisher's certificate that the install imported into the user's TrustedPeople
-- store (func_helper.dll's ImportCertificate), found by the publisher's name in the
-- store's registry part, where the user's own certificates live (a removal through the
-- system store is not kept by every implementation: Wine forgets it when the store closes).
local function RemoveCertificate()
  local crypt32 = GLibTab.crypt32
  local open_store = crypt32 and crypt32:Get("CertOpenStore", "int")
  if not open_store then
    Lua_Logout("crypt32 is not available: certificate kept")
    return
  end
  local find = crypt32:Get("CertFindCertificateInStore", "int")
  local delete = crypt32:Get("CertDeleteCertificateFromStore", "bool")
  local close = crypt32:Get("CertCloseStore", "bool")
  local CERT_STORE_PROV_SYSTEM_REGISTRY_W, CERT_SYSTEM_STORE_CURRENT_USER = 13, 0x10000
  local X509_ASN_ENCODING, CERT_FIND_SUBJECT_STR_W = 1, 0x00080007
  local store_name = "TrustedPeople"
  local store = open_store(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                           WString.New(#store_name + 1, store_name))
  if store == 0 then
    Lua_Logout("TrustedPeople store not opened: certificate kept")
    return
  end
  local subject = WString.New(#global_company_name + 1, global_company_name)
  local removed = 0
  for _ = 1, 16 do
    local certificate = find(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W, subject, 0)
    -- Deleting frees the context that the search returned.
    if certificate == 0 or not delete(certificate) then
      break
    end
    removed = removed + 1
  end
  close(store, 0)
  Lua_Logout("certificates removed=" .. removed)
end

local function RemoveInstallFolder()
  -- The installed Uninstall.exe and its chunks are removed by the uninstaller once that
  -- program has ended.
  local uninstaller = {}
  for _, name in ipairs({"uninstall.exe", "uninst.dar0", "uninst.dar1"}) do
    uninstaller[FolderKey(global_uninstall_path .. "\\" .. name)] = true
  end
  Lua_DelFileRecursiveEx(global_uninstall_path, function(path, err)
    if uninstaller[FolderKey(path)] then
      return 0
    end
    if Lua_DeleteFileAfterReboot(path) then
      queued_files[#queued_files + 1] = path
      Lua_Logout(string.format("%s is in use (error %d): deleted at the next restart", path, err))
    else
      left_files[#left_files + 1] = path
      Lua_Logout(string.format("%s is in use (error %d) and cannot be queued for the restart", path, err))
    end
    return 0
  end)
end

function ZULSE_OnUninstall()
  Lua_SetUninstallProgress(5)
  -- The statistics library leaves with the folder: the report uses a copy beside the
  -- uninstaller, whose temporary folder goes later.
  local stat_copy = global_uninstall_work_folder .. "\\" .. STAT_LIBRARY
  if not Lua_CopyFile(global_uninstall_path .. "\\" .. STAT_LIBRARY, stat_copy) then
    Lua_Logout("no statistics library to report with")
  end
  report_union_id = tonumber(Lua_RegQuery("HKCU", global_reg_sub_key, "UnionId"))
      or tonumber(Lua_RegQuery("HKLM", global_reg_sub_key, "UnionId")) or global_union_id
  EndAll(global_main_app_name)
  EndAll("Orvanta-host.exe")
  Lua_SetUninstallProgress(15)
  RemoveFirewallRules()
  Lua_SetUninstallProgress(35)
  RemoveShortcuts()
  Lua_SetUninstallProgress(45)
  RemoveRegistry()
  Lua_SetUninstallProgress(55)
  RemoveCertificate()
  Lua_SetUninstallProgress(60)
  RemoveInstallFolder()
  Lua_SetUninstallProgress(85)
  -- Files that could not even be queued (a standard user) are left to the uninstaller,
  -- which has the next logon remove the folder.
  global_uninstall_restart_needed = #queued_files > 0 or #left_files > 0
end

local function ReportUninstall()
  local path = global_uninstall_work_folder .. "\\" .. STAT_LIBRARY
  local lib = GLibTab[path]
  if not lib then
    Lua_Logout("LoadLibrary " .. path .. " failed")
    return false
  end
  local function call(name, return_type, ...)
    local fn = lib:Get(name, return_type)
    if not fn then
      Lua_Logout("GetProcAddress \"" .. name .. "\" failed")
      return nil
    end
    return fn(...)
  end
  local v = {}
  for number in string.gmatch(global_version, "%d+") do
    v[#v + 1] = tonumber(number)
  end
  call("stat_unionid", nil, report_union_id)
  call("stat_appid", nil, global_app_id)
  call("stat_level", nil, 2)
  call("stat_version_ex", nil, v[1] or 0, v[2] or 0, v[3] or 0, v[4] or 0)
  call("stat_install_addr", nil, global_udp_install_uninstall_url, tonumber(global_udp_un_install_port))
  local sent = false
  if call("stat_init", "bool") then
    call("stat_uninstall", "int")
    sent = call("stat_http_post", "int", global_Uninstall_PostURL, nil, 0, true) == 1
    call("stat_close", nil, 50)
  end
  lib:UnLoad()
  GLibTab[path] = nil
  Lua_Logout("uninstall report posted=" .. tostring(sent))
  return sent
end

function ZULSE_AfterUninstall()
  ReportUninstall()
  Lua_SetUninstallProgress(95)
  for _, path in ipairs(queued_files) do
    Lua_Logout("queued for the next restart: " .. path)
  end
  -- Associations and shortcuts changed.
  local notify = GLibTab.shell32:Get("SHChangeNotify")
  notify(0x08000000, 3, 0, 0)
end
