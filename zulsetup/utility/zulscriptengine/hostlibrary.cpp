/*
 * Lists what the script engine installs for the scripts: object modules by name with their
 * openers, builders of globals, and host functions under the names scripts call them by. Each list
 * is a function-local static built once on the first call, and every later call returns the same
 * vector by reference.
 */
#include "hostlibrary.h"

#include "dllmanager.h"
#include "glibtab.h"
#include "hostarchive.h"
#include "hostcomregister.h"
#include "hostfiles.h"
#include "hostfunction.h"
#include "hosthttp.h"
#include "hostregistry.h"
#include "hostshortcut.h"
#include "hoststring.h"
#include "rawbuffer.h"

const std::vector<HostModule>& HostModules() {
  // Each opener is written for luaL_requiref and pushes its module table, with the objects'
  // metatable registered under its own key.
  static const std::vector<HostModule> modules = {
      {"AString", OpenAString},
      {"WString", OpenWString},
      {"RawBuffer", OpenRawBuffer},
      {"DllManager", OpenDllManager},
  };
  return modules;
}

const std::vector<HostGlobal>& HostGlobals() {
  // A global entry has no name: CreateGLibTab sets the global GLibTab itself.
  static const std::vector<HostGlobal> globals = {
      {CreateGLibTab},
  };
  return globals;
}

const std::vector<HostFunction>& HostFunctions() {
  // The script-visible name of each entry matches the C++ function's name, and every function goes
  // through HostEntry.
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
      {"Lua_RegVarByCSIDL", HostEntry<Lua_RegVarByCSIDL>},
      {"Lua_ExtractResource", HostEntry<Lua_ExtractResource>},
      {"Lua_DelFileRecursive", HostEntry<Lua_DelFileRecursive>},
      {"Lua_DelFileRecursiveEx", HostEntry<Lua_DelFileRecursiveEx>},
      {"Lua_DeleteFileAfterReboot", HostEntry<Lua_DeleteFileAfterReboot>},
      {"Lua_GetTempFileName", HostEntry<Lua_GetTempFileName>},
      {"Lua_GetTempPath", HostEntry<Lua_GetTempPath>},
      {"Lua_ExpandEnv", HostEntry<Lua_ExpandEnv>},
      {"Lua_PathFileExists", HostEntry<Lua_PathFileExists>},
      {"Lua_PathYetAnotherMakeUniqueName", HostEntry<Lua_PathYetAnotherMakeUniqueName>},
      {"Lua_HttpPost", HostEntry<Lua_HttpPost>},
  };
  return functions;
}
