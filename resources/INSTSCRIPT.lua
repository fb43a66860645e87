-- Install script of Orvanta. Runs after GLOBAL_VAR in the engine's one Lua state; the
-- engine calls the ZULSE_* events below in their order.

local script_version = "1.0.11.18"
local msgbox_caption = string.format("%s - 安装", global_product_name)
local tmp_folder = Lua_ExpandEnv("%TMP%")
local current_union_id = 0
local oem_union_id = 13000
local short_semid = ""
-- The folder of an earlier installation, as the machine said before this run changed it.
local earlier_install_path = nil

is_upgrade = false
global_ss_install = false
global_ss_run = false

local MB_OKCANCEL, MB_ICONWARNING, MB_TOPMOST = 0x1, 0x30, 0x40000
local IDOK = 1
local RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run"
local FUNC_HELPER = "func_helper.dll"

-- A UTF-16 copy of `text` for native calls that take wide strings.
local function W(text)
  return WString.New(#text + 1, text)
end

-- File-system redirection of a 32-bit process on 64-bit Windows, switched off around the
-- writes that must reach the real system folders.
fsredir = {}
fsredir.IsNeed = Lua_GetOSVersion() > 5 and Lua_IsWow64()
fsredir.DisableFn = GLibTab.kernel32:Get("Wow64DisableWow64FsRedirection", "int")
fsredir.RevertFn = GLibTab.kernel32:Get("Wow64RevertWow64FsRedirection", "int")
if fsredir.IsNeed then
  fsredir.pOld = RawBuffer.New(4)
  fsredir.Disable = function() fsredir.DisableFn(fsredir.pOld) end
  fsredir.Revert = function() fsredir.RevertFn(fsredir.pOld:OffsetGetAsUInt32(0)) end
else
  fsredir.Disable = function() end
  fsredir.Revert = function() end
end

local kernel32_sleep = GLibTab.kernel32:Get("Sleep")
function Sleep(ms)
  kernel32_sleep(ms)
end

local kernel32_pid = GLibTab.kernel32:Get("GetCurrentProcessId", "int")
function GetCurrentProcessId()
  return (kernel32_pid())
end

function CheckPathExist(path)
  local exists = GLibTab.shlwapi:Get("PathFileExistsA", "bool")
  return (exists(AString.New(#path + 1, path)))
end

function path_unquote_spaces(text)
  return (text:gsub('^"(.*)"$', "%1"))
end

function Split(text, separator)
  local parts = {}
  local start = 1
  while true do
    local at = string.find(text, separator, start, true)
    if not at then
      parts[#parts + 1] = string.sub(text, start)
      break
    end
    parts[#parts + 1] = string.sub(text, start, at - 1)
    start = at + #separator
  end
  return parts, #parts
end

function FindWnd(class, title)
  local find = GLibTab.user32:Get("FindWindowW", "int")
  local hwnd = find(class and W(class) or nil, title and W(title) or nil)
  return hwnd ~= 0 and hwnd or nil
end

function paht_remove_filename(path)
  return path:match("^(.*)\\[^\\]*$") or path
end

function DeleteFileAndDirect(path, flag)
  if flag then
    return Lua_DelFileRecursive(path, function() end)
  end
  return Lua_DelFileRecursive(path)
end

-- The installer's own file name, without its folder.
local function ModuleFileName()
  return Lua_GetModuleFileName():match("([^\\]+)$") or ""
end

local function Flag(value)
  return value ~= nil and value ~= false
end

---------------------------------------------------------------------------------------
-- ZULSE_BeforeInit

local function ReadCurrentUnionId()
  local id = Lua_RegQuery("HKCU", global_reg_sub_key, "UnionId")
  Lua_Logout("union_id=" .. tostring(id))
  if id == nil then
    id = Lua_RegQuery("HKLM", global_reg_sub_key, "UnionId")
    Lua_Logout("union_id=" .. tostring(id))
  end
  return tonumber(id) or 0
end

local function EarlierInstallPath()
  return Lua_RegQuery("HKLM", global_uninst_sub_key, "InstallLocation")
      or Lua_RegQuery("HKLM", global_reg_sub_key, "AppPath")
      or Lua_RegQuery("HKCU", global_reg_sub_key, "AppPath")
end

-- Channel and campaign from a name like Orvanta_29550_tABC.exe.
local function AnalyzeFileName(name)
  local base = name:match("^(.*)%.[^%.]*$") or name
  local parts, count = Split(base, "_")
  if count ~= 3 then
    return
  end
  local id = tonumber(parts[2])
  if id and id >= 29500 and id < 29599 then
    global_union_id = id
    Lua_Logout("union_id:-----------2" .. tostring(id))
  end
  if global_enable_sem == true and parts[3]:sub(1, 1) == "t" then
    short_semid = parts[3]:sub(2)
    Lua_Logout("short_semid:-----------" .. short_semid)
  end
end

local function ReadCommandLine()
  local argv = Lua_GetCommandLineArgv() or {}
  for i = 2, #argv do
    local arg = argv[i]
    if arg == "/s" or arg == "-s" then
      if global_enable_ss_install then
        global_ss_install = true
        global_ss_run = true
        global_show_completewindow = false
      end
    elseif arg == "/sUpdate" or arg == "-sUpdate" then
      global_ss_install = true
      global_show_completewindow = false
    elseif arg == "/NormalUpdate" then
      is_normal_update_install = true
      is_upgrade = true
    elseif arg == "/ForceUpdate" then
      is_force_update_install = true
      is_upgrade = true
      global_show_completewindow = false
    else
      local head5, head6, head9 = arg:sub(1, 5), arg:sub(1, 6), arg:sub(1, 9)
      if head5 == "-uid=" or head5 == "-uid:" or head5 == "/uid:" then
        global_union_id = tonumber(arg:sub(6))
      elseif head6 == "-path=" or head6 == "-path:" or head6 == "/path:" then
        global_install_path = arg:sub(7)
      elseif head9 == "/startup:" then
        update_startup_type = tonumber(arg:sub(10))
      end
    end
  end
end

local function ApplyDefaults()
  if global_need_disk_space == nil then global_need_disk_space = 20048128 end
  if global_startup_check_visable == nil then global_startup_check_visable = true end
  if not global_startup_check then global_startup_check = true end
  if global_custom_reg_list == nil then global_custom_reg_list = {} end
  if global_show_completewindow == nil then global_show_completewindow = true end
  if not DesktopShortcutChk then DesktopShortcutChk = true end
  if not StartMenuShortcutChk then StartMenuShortcutChk = true end
  if not QuickLaunchChk then QuickLaunchChk = true end
  if not ShouldStartWithWindowsChk then ShouldStartWithWindowsChk = true end
  if global_enable_sem == nil then global_enable_sem = false end
end

-- Silent-install switches carried in the file name (@st, @stt) and the options that the
-- dialog would otherwise offer (@dto/@dtc, @smo/@smc, @qlo/@qlc, @swo/@swc, @ssc).
local function ApplyFileNameMarkers(name)
  local lower = name:lower()
  local function has(marker) return lower:find(marker, 1, true) ~= nil end
  if global_enable_ss_install == true then
    if global_default_ss_install == true then
      global_ss_install = true
      global_ss_run = true
    elseif has("@stt") then
      global_ss_install = true
      global_ss_run = false
    elseif has("@st") then
      global_ss_install = true
      global_ss_run = true
    end
  end
  if global_ss_install == true then
    if has("@dto") then DesktopShortcutChk = true end
    if has("@dtc") then DesktopShortcutChk = false end
    if has("@smo") then StartMenuShortcutChk = true end
    if has("@smc") then StartMenuShortcutChk = false end
    if has("@qlo") then QuickLaunchChk = true end
    if has("@qlc") then QuickLaunchChk = false end
    if has("@swo") then ShouldStartWithWindowsChk = true end
    if has("@swc") then ShouldStartWithWindowsChk = false end
    if has("@ssc") then InstallSearchServer = false end
  end
end

function ZULSE_BeforeInit()
  Lua_Logout("script_version:" .. script_version)
  current_union_id = ReadCurrentUnionId()
  local name = ModuleFileName()
  local oem = name:match("^.*_.*%-(%d+).*%..*$")
  if oem then
    oem_union_id = tonumber(oem)
  end
  local earlier = EarlierInstallPath()
  if earlier and earlier ~= "" then
    global_install_path = earlier
    earlier_install_path = earlier
  end
  if global_disable_cover == true and current_union_id == global_union_id and earlier then
    os.exit(0)
  end
  if global_disable_analyze_params_from_file_name == false then
    AnalyzeFileName(name)
  end
  ReadCommandLine()
  if global_install_path == nil or global_install_path == "" then
    global_install_path = Lua_ExpandEnv("%LOCALAPPDATA%\\Programs\\") .. global_install_basepath
  end
  ApplyDefaults()
  ApplyFileNameMarkers(name)
end

---------------------------------------------------------------------------------------
-- ZULSE_BeforeInstall

function ZULSE_BeforeInstall()
  if global_ss_install ~= true and FindWnd(global_main_wnd_cls) then
    local text = string.format("检测到 %s 正在运行\n选择[确定]强制关闭，[取消]取消安装", global_product_name)
    if Lua_MsgBox(text, msgbox_caption, MB_OKCANCEL + MB_ICONWARNING + MB_TOPMOST) ~= IDOK then
      os.exit(0)
    end
  end
  global_tb_version = {}
  for number in string.gmatch(global_version, "(%d+)|*") do
    global_tb_version[#global_tb_version + 1] = tonumber(number)
  end
  local v = global_tb_version
  global_dwversion = (((v[1] or 0) * 100 + (v[2] or 0)) * 100 + (v[3] or 0)) * 10000 + (v[4] or 0)
  Lua_Logout("InstallPath=" .. tostring(InstallPath))
  global_install_path = InstallPath
  Lua_CreateDirectory(global_install_path)
end

---------------------------------------------------------------------------------------
-- ZULSE_OnInstall

local RUNDLL32 = "%windir%\\system32\\rundll32.exe"

local NETSH = "%windir%\\system32\\netsh.exe"

-- The rules for the programs in `folder`: each name's old rules deleted, then added.
local function ProgramRules(folder)
  local rules = {}
  local function add_program(name, program)
    rules[#rules + 1] = string.format("advfirewall firewall delete rule name=\"%s\"", name)
    rules[#rules + 1] = string.format("advfirewall firewall add rule name=\"%s\" dir=in program=\"%s\" action=allow protocol=TCP profile=public,private", name, program)
    rules[#rules + 1] = string.format("advfirewall firewall add rule name=\"%s\" dir=in program=\"%s\" action=allow protocol=UDP profile=public,private", name, program)
    rules[#rules + 1] = string.format("advfirewall firewall add rule name=\"%s\" dir=out program=\"%s\" action=allow profile=public,private", name, program)
  end
  add_program(global_product_name_inner .. " Main", folder .. "\\" .. global_main_app_name_inner)
  add_program(global_product_name_inner .. " Host", folder .. "\\" .. "Orvanta-host.exe")
  return rules
end

-- The rule of older versions deleted, then the programs' rules.
local function FirewallRules(folder)
  local rules = {string.format("advfirewall firewall delete rule name=\"%s\"", global_product_name_inner)}
  for _, rule in ipairs(ProgramRules(folder)) do
    rules[#rules + 1] = rule
  end
  return rules
end

-- What a rollback runs to put the firewall back as it was, registered before the rules
-- change: an earlier installation's rules again, or (a first installation) our rules
-- deleted. (The older versions' rule that the install deletes cannot be put back: its
-- definition is unknown.) The rollback runs the steps backwards, so they are registered
-- last first.
local function RegisterFirewallUndo()
  local undo = ProgramRules(earlier_install_path or global_install_path)
  if not earlier_install_path then
    local deletions = {}
    for _, rule in ipairs(undo) do
      if rule:find("^advfirewall firewall delete ") then deletions[#deletions + 1] = rule end
    end
    undo = deletions
  end
  for i = #undo, 1, -1 do
    Lua_AddUndoStep(NETSH, undo[i])
  end
end

local function RunRulesOneByOne(rules)
  local result = true
  for _, rule in ipairs(rules) do
    if not Lua_Exec(NETSH, nil, rule, true) then
      result = false
    end
  end
  return result
end

function add_firewall_rules()
  RegisterFirewallUndo()
  local rules = FirewallRules(global_install_path)
  local result
  local script = Lua_GetTempFileName(Lua_GetTempPath(), "Wfw")
  if not script then
    Lua_Logout("create firewall netsh script failed")
    result = RunRulesOneByOne(rules)
  else
    local file, err = io.open(script, "wb")
    if not file then
      Lua_Logout("open firewall netsh script failed: " .. tostring(err))
      result = RunRulesOneByOne(rules)
    else
      for _, rule in ipairs(rules) do
        file:write(rule, "\n")
      end
      file:close()
      result = Lua_Exec(NETSH, nil, string.format("-f \"%s\"", script), true)
      -- The script's own temporary file, made and written outside the install's journal:
      -- removed outside it too (a rollback would put a journaled deletion back).
      os.remove(script)
    end
  end
  Lua_Logout("add_firewall_rules end result=" .. tostring(result))
  return result
end


-- Where files that cannot be replaced are moved aside: the temporary folder, or a folder
-- beside the install folder when that lies on another drive (a move cannot cross drives).
local function MoveAsideFolder()
  local tmp_drive = tmp_folder:sub(1, 1):lower()
  local install_drive = global_install_path:sub(1, 1):lower()
  if tmp_drive ~= install_drive then
    local folder = paht_remove_filename(global_install_path) .. "\\del_reboot"
    Lua_CreateDirectory(folder)
    return folder
  end
  return tmp_folder
end

local function UnpackPayload(move_aside)
  local function onFileError(path, err)
    Lua_Logout(path .. string.format("  创建文件出错:%d", err))
    local name = Lua_PathYetAnotherMakeUniqueName(Lua_GetTempFileName(move_aside, "JsZip") or "")
    if Lua_MoveFile(path, name) then
      Lua_DeleteFileAfterReboot(name)
      return 0
    end
    return 2
  end
  if not Lua_UnCompress7z("App.7z", global_install_path, false, nil, onFileError) then
    Lua_MsgBox("释放文件时出现错误，安装程序将终止！", msgbox_caption)
    os.exit(0)
  end
end

-- A native export of the product's function library, or nil when the library or the
-- export is missing (the library travels in the payload).
local function HelperExport(lib, name, return_type)
  if not lib then
    return nil
  end
  local fn = lib:Get(name, return_type)
  return fn
end

local function ReadMerchantId()
  local id = Lua_RegQuery("HKCU", global_reg_sub_key, "MerchantID")
  if id == "" then
    Lua_RegDel("HKCU", global_reg_sub_key, "MerchantID")
    id = Lua_RegQuery("HKCU", global_reg_sub_key, "MerchantID")
  end
  local first_install = Lua_RegQuery("HKLM", global_reg_sub_key, "AppPath") == nil
      and Lua_RegQuery("HKCU", global_reg_sub_key, "AppPath") == nil
  if first_install and global_merchant_id then
    Lua_RegAdd("HKCU", global_reg_sub_key, "MerchantID", "REG_SZ", global_merchant_id,
               global_merchant_id_overwrite)
  end
  return id
end

local function RegistryRows()
  local path, reg, uninst = global_install_path, global_reg_sub_key, global_uninst_sub_key
  local cover = global_cover_unionId
  return {
    {hkey = "HKLM", subkey = reg, value = "AppPath", datatype = "REG_SZ", data = path, overwrite = true},
    {hkey = "HKLM", subkey = reg, value = "UnionId", datatype = "REG_DWORD", data = global_union_id, overwrite = cover},
    {hkey = "HKLM", subkey = reg, value = "OEMUnionId", datatype = "REG_DWORD", data = oem_union_id, overwrite = cover},
    {hkey = "HKLM", subkey = reg, value = "OemID", datatype = "REG_DWORD", data = 1, overwrite = true},
    {hkey = "HKLM", subkey = reg, value = "UserID", datatype = "REG_BINARY", data = 0, overwrite = true},
    {hkey = "HKCU", subkey = reg, value = "AppPath", datatype = "REG_SZ", data = path, overwrite = true},
    {hkey = "HKCU", subkey = reg, value = "UnionId", datatype = "REG_DWORD", data = global_union_id, overwrite = cover},
    {hkey = "HKCU", subkey = reg, value = "OEMUnionId", datatype = "REG_DWORD", data = oem_union_id, overwrite = cover},
    {hkey = "HKCU", subkey = reg, value = "OemID", datatype = "REG_DWORD", data = 1, overwrite = true},
    {hkey = "HKCU", subkey = reg, value = "UserID", datatype = "REG_BINARY", data = 0, overwrite = true},
    {hkey = "HKCU", subkey = reg, value = "DisplayVersion", datatype = "REG_SZ", data = global_version, overwrite = true},
    {hkey = "HKCU", subkey = reg, value = "Version", datatype = "REG_DWORD", data = global_dwversion, overwrite = true},
    {hkey = "HKCU", subkey = reg, value = "SemID", datatype = "REG_SZ", data = short_semid, overwrite = true},
    {hkey = "HKLM", subkey = uninst, value = "DisplayIcon", datatype = "REG_SZ", data = main_app_fullpath, overwrite = true},
    {hkey = "HKLM", subkey = uninst, value = "DisplayName", datatype = "REG_SZ", data = global_product_name, overwrite = true},
    {hkey = "HKLM", subkey = uninst, value = "DisplayVersion", datatype = "REG_SZ", data = global_version, overwrite = true},
    {hkey = "HKLM", subkey = uninst, value = "EstimatedSize", datatype = "REG_DWORD",
     data = math.floor(tonumber(global_need_disk_space) / 1024), overwrite = true},
    {hkey = "HKLM", subkey = uninst, value = "NoModify", datatype = "REG_DWORD", data = 1, overwrite = true},
    {hkey = "HKLM", subkey = uninst, value = "NoRepair", datatype = "REG_DWORD", data = 1, overwrite = true},
    {hkey = "HKLM", subkey = uninst, value = "Publisher", datatype = "REG_SZ", data = global_company_name, overwrite = true},
    {hkey = "HKLM", subkey = uninst, value = "UninstallString", datatype = "REG_SZ", data = path .. "\\Uninstall.exe", overwrite = true},
    {hkey = "HKLM", subkey = uninst, value = "InstallLocation", datatype = "REG_SZ", data = path, overwrite = true},
    {hkey = "HKLM", subkey = uninst, value = "InstallDate", datatype = "REG_SZ", data = os.date("%Y%m%d"), overwrite = true},
  }
end

-- A standard user (and an unelevated administrator) cannot write HKLM: the first readable
-- row of each machine-wide key is read back, and when it did not arrive that key's rows
-- go to the same key under HKCU instead (a per-user Add/Remove Programs entry is listed by
-- Windows as well).
local machine_key_writable = {}

local function RegAddRow(row)
  local function add(hkey)
    Lua_RegAdd(hkey, row.subkey, row.value, row.datatype, row.data, row.overwrite)
  end
  if row.hkey ~= "HKLM" then
    add(row.hkey)
    return
  end
  local writable = machine_key_writable[row.subkey]
  if writable == false then
    add("HKCU")
    return
  end
  add("HKLM")
  if writable == nil and (row.datatype == "REG_SZ" or row.datatype == "REG_DWORD") then
    writable = Lua_RegQuery("HKLM", row.subkey, row.value) ~= nil
    machine_key_writable[row.subkey] = writable
    if not writable then
      Lua_Logout("HKLM\\" .. row.subkey .. " is not writable, writing it for this user")
      add("HKCU")
    end
  end
end

local function WriteRegistry()
  reg_add_list = RegistryRows()
  for _, row in ipairs(reg_add_list) do
    RegAddRow(row)
  end
  for _, row in ipairs(global_custom_reg_list or {}) do
    RegAddRow(row)
  end
end

-- The Start-menu folder: all users' (CSIDL 23) when it can be written, else the user's
-- own Programs folder (CSIDL 2).
local function CreateStartMenuShortcuts(common_programs_known)
  local product = global_product_name
  local function create(var)
    local folder = string.format("%s\\%s", var, product)
    DeleteFileAndDirect(folder, true)
    Lua_DeleteFile(folder)
    fsredir.Revert()
    local ok = Lua_CreateShortcut(main_app_fullpath, string.format("%s\\%s\\%s.lnk", var, product, product), "/menu", nil)
    if ok then
      Lua_CreateShortcut(global_install_path .. "\\Uninstall.exe",
                         string.format("%s\\%s\\卸载%s.lnk", var, product, product), "", nil)
    end
    return ok
  end
  if not (common_programs_known and create("%COMMPROGRAMS%")) then
    Lua_Logout("all users' Start menu is not writable, using the user's own")
    Lua_RegVarByCSIDL("PROGRAMS", 2)
    create("%PROGRAMS%")
  end
end

function ZULSE_OnInstall()
  Lua_KillAllTaskByName(global_main_app_name)
  Sleep(1000)
  local move_aside = MoveAsideFolder()
  UnpackPayload(move_aside)
  Lua_ExtractResource("LUA", "GLOBAL_VAR.LUAC", global_install_path .. "\\Uninst.dar0")
  Lua_ExtractResource("LUA", "UNINSTSCRIPT.LUAC", global_install_path .. "\\Uninst.dar1")

  main_app_fullpath = global_install_path .. "\\" .. global_main_app_name
  local helper_path = string.format("%s\\%s", global_install_path, FUNC_HELPER)
  local helper = GLibTab[helper_path]
  if not helper then
    Lua_Logout("LoadLibrary " .. helper_path .. " failed")
  end
  if HelperExport(helper, "IsOSWin7") then
    Lua_Logout("Win7")
  end

  local cert = global_install_path .. "\\http.cer"
  local import = HelperExport(helper, "ImportCertificate", "bool")
  local in_store = HelperExport(helper, "CertificateInStore", "bool")
  -- A rollback takes out a certificate that this install added (not one an earlier
  -- installation left). Its step runs after the certificate file's deletion below is
  -- undone, while the function library is still in place. (rundll32 splits its first
  -- argument at the comma; Wine's would not load a quoted library path.)
  if import and in_store and not in_store(W(cert)) then
    Lua_AddUndoStep(RUNDLL32, string.format("%s,RemoveCertificate %s", helper_path, cert))
  end
  if import and import(W(cert)) then
    Lua_Logout("ImportCert OK")
  end
  Lua_DeleteFile(cert)

  ReadMerchantId()
  WriteRegistry()

  fsredir.Disable()
  local common_programs_known = Lua_RegVarByCSIDL("COMMPROGRAMS", 23)
  Lua_RegVarByCSIDL("DESKTOP", 16)
  local allow = HelperExport(helper, "AllowAccountPrivilege", "bool")
  if allow then
    allow(W(global_install_path))
  end
  Lua_Logout("ZULSE_OnInstall_8")

  Lua_DeleteFile(string.format("%s\\%s.lnk", "%DESKTOP%", global_old_product_name))
  -- The engine's shortcut (the same link as the function library's CreateDesktopShortcut
  -- makes: target, its folder, the product's name) is journaled: a rollback removes it.
  if DesktopShortcutChk then
    Lua_CreateShortcut(main_app_fullpath, string.format("%s\\%s.lnk", "%DESKTOP%", global_product_name), "",
                       global_product_name)
  end

  if StartMenuShortcutChk then
    CreateStartMenuShortcuts(common_programs_known)
    Lua_RegAdd("HKCU", global_reg_sub_key, "StartMenuShortcutChk", "REG_DWORD", 1, true)
  else
    Lua_RegAdd("HKCU", global_reg_sub_key, "StartMenuShortcutChk", "REG_DWORD", 0, true)
  end

  if ShouldStartWithWindowsChk then
    Lua_RegAdd("HKCU", RUN_KEY, global_product_name_inner, "REG_SZ",
               string.format("%s\\%s /auto", global_install_path, global_main_app_name), true)
  else
    Lua_RegDel("HKCU", RUN_KEY, global_product_name_inner)
  end

  if helper then
    helper:UnLoad()
    GLibTab[helper_path] = nil
  end
  fsredir.Revert()

  -- Inside the install, so that a rollback removes the rules again.
  add_firewall_rules()

  if global_create_log_folder == true then
    Lua_CreateDirectory(global_install_path .. "\\log")
  end
  if move_aside ~= tmp_folder then
    Lua_DelFileRecursive(move_aside)
    Lua_DeleteFileAfterReboot(move_aside)
  end
end

---------------------------------------------------------------------------------------
-- ZULSE_BeforeComplete

function InstallReport()
  local path = global_install_path .. "\\rystat.dll"
  local lib = GLibTab[path]
  assert(lib, "LoadLibrary " .. path .. " failed")
  local function export(name, return_type)
    local fn, err = lib:Get(name, return_type)
    assert(fn, string.format("GetProcAddress \"%s\" failed, errcode : %s", name, tostring(err)))
    return fn
  end
  local union_id = global_union_id
  if current_union_id ~= 0 then
    union_id = current_union_id
  end
  local v = global_tb_version
  export("stat_unionid")(union_id)
  export("stat_appid")(global_app_id)
  export("stat_level")(2)
  export("stat_version_ex")(v[1], v[2], v[3], v[4])
  export("stat_install_addr")(global_udp_install_uninstall_url, tonumber(global_udp_un_install_port))
  if not export("stat_init", "bool")() then
    Lua_Logout("stat_init failed!")
    return false
  end
  local install_type = 1
  if current_union_id ~= 0 then
    Lua_Logout("cover install!!!")
    install_type = 3
  end
  export("stat_install", "int")(install_type)
  local posted = export("stat_http_post", "int")(global_install_PostURL, nil, 0, true)
  export("stat_close")(50)
  lib:UnLoad()
  GLibTab[path] = nil
  return posted == 1
end

local function StartClient()
  Lua_ExplorerExec(global_install_path .. "\\" .. global_main_app_name, "")
end

function ZULSE_BeforeComplete()
  if is_upgrade == true and global_show_completewindow == false then
    StartClient()
  end
  if global_enable_ss_install and global_ss_install and global_ss_run then
    StartClient()
  end
  InstallReport()
  if global_enable_sem == true and short_semid ~= "" then
    local body = string.format("{\"project\": \"Orvanta_Ocpc\",\"shortId\": \"%s\",\"newType\": 4}", short_semid)
    Lua_Logout("body=" .. body)
    Lua_HttpPost(global_sem_PostURL, body)
  end
  local notify = GLibTab.shell32:Get("SHChangeNotify")
  notify(0x08000000, 3, 0, 0)
end

function ZULSE_AfterComplete()
end
