/*
 * Lists everything the engine puts into a script state: object modules paired with their openers,
 * functions that create global tables, and host functions under the names scripts call. Each list
 * is a function-local static built on the first call and returned by const reference, so every
 * caller shares the same vector and sees the same order, which is the registration order. Every
 * host function goes through HostEntry instantiated for it, and the string it is registered under
 * spells its C++ name exactly.
 */
#include "hostlibrary.h"

#include "dllmanager.h"
#include "glibtab.h"
#include "hostarchive.h"
#include "hostcomregister.h"
#include "hostfiles.h"
#include "hostfunction.h"
#include "hosthttp.h"
#include "hostprocess.h"
#include "hostregistry.h"
#include "hostshortcut.h"
#include "hoststring.h"
#include "hostsystem.h"
#include "rawbuffer.h"

// Adding a module means one entry here. Its name is the one the engine registers it under, and its
// opener is a plain lua_CFunction.
const std::vector<HostModule>& HostModules() {
  static const std::vector<HostModule> modules = {
      {"AString", OpenAString},
      {"WString", OpenWString},
      {"RawBuffer", OpenRawBuffer},
      {"DllManager", OpenDllManager},
  };
  return modules;
}

const std::vector<HostGlobal>& HostGlobals() {
  // CreateGLibTab receives the state directly rather than through the Lua call protocol, since
  // HostGlobal holds a void function of lua_State*.
  static const std::vector<HostGlobal> globals = {
      {CreateGLibTab},
  };
  return globals;
}

const std::vector<HostFunction>& HostFunctions() {
  // Scripts see each function only under the string on its left, so renaming an entry breaks every
  // script that calls the old name.
  static const std::vector<HostFunction> functions = {
      {"Lua_UnCompress7z", HostEntry<Lua_UnCompress7z>},
      {"Lua_RegSvr32", HostEntry<Lua_RegSvr32>},
      {"Lua_RegistDll", HostEntry<Lua_RegistDll>},
      {"Lua_RegQuery", HostEntry<Lua_RegQuery>},
      {"Lua_RegAdd", HostEntry<Lua_RegAdd>},
      {"Lua_RegDel", HostEntry<Lua_RegDel>},
      {"Lua_CreateShortcut", HostEntry<Lua_CreateShortcut>},
      {"Lua_CreateDirectory", HostEntry<Lua_CreateDirectory>},
      {"Lua_CopyFile", HostEntry<Lua_CopyFile>},
      {"Lua_MoveFile", HostEntry<Lua_MoveFile>},
      {"Lua_RenameFile", HostEntry<Lua_RenameFile>},
      {"Lua_DeleteFile", HostEntry<Lua_DeleteFile>},
      {"Lua_DeleteFileEx", HostEntry<Lua_DeleteFileEx>},
      {"Lua_Exec", HostEntry<Lua_Exec>},
      {"Lua_ExplorerExec", HostEntry<Lua_ExplorerExec>},
      {"Lua_AddUndoStep", HostEntry<Lua_AddUndoStep>},
      {"Lua_TaskKill", HostEntry<Lua_TaskKill>},
      {"Lua_SCM", HostEntry<Lua_SCM>},
      {"Lua_RegVarByCSIDL", HostEntry<Lua_RegVarByCSIDL>},
      {"Lua_ExtractResource", HostEntry<Lua_ExtractResource>},
      {"Lua_GetOSVersion", HostEntry<Lua_GetOSVersion>},
      {"Lua_Logout", HostEntry<Lua_Logout>},
      {"Lua_MsgBox", HostEntry<Lua_MsgBox>},
      {"Lua_DelFileRecursive", HostEntry<Lua_DelFileRecursive>},
      {"Lua_DelFileRecursiveEx", HostEntry<Lua_DelFileRecursiveEx>},
      {"Lua_DeleteFileAfterReboot", HostEntry<Lua_DeleteFileAfterReboot>},
      {"Lua_IsWow64", HostEntry<Lua_IsWow64>},
      {"Lua_GetProcessId", HostEntry<Lua_GetProcessId>},
      {"Lua_ExitWindows", HostEntry<Lua_ExitWindows>},
      {"Lua_GetModuleFileName", HostEntry<Lua_GetModuleFileName>},
      {"Lua_GetCommandLineArgv", HostEntry<Lua_GetCommandLineArgv>},
      {"Lua_EnablePrivilege", HostEntry<Lua_EnablePrivilege>},
      {"Lua_GetTempFileName", HostEntry<Lua_GetTempFileName>},
      {"Lua_GetTempPath", HostEntry<Lua_GetTempPath>},
      {"Lua_ExpandEnv", HostEntry<Lua_ExpandEnv>},
      {"Lua_GetImagePathByPid", HostEntry<Lua_GetImagePathByPid>},
      {"Lua_GetDriverInstallPath", HostEntry<Lua_GetDriverInstallPath>},
      {"Lua_KillAllTaskByName", HostEntry<Lua_KillAllTaskByName>},
      {"Lua_KillExplorerByShellTray", HostEntry<Lua_KillExplorerByShellTray>},
      {"Lua_PathFileExists", HostEntry<Lua_PathFileExists>},
      {"Lua_PathYetAnotherMakeUniqueName", HostEntry<Lua_PathYetAnotherMakeUniqueName>},
      {"Lua_ShellExec", HostEntry<Lua_ShellExec>},
      {"Lua_HttpPost", HostEntry<Lua_HttpPost>},
  };
  return functions;
}
