#include "hostlibrary.h"

#include "dllmanager.h"
#include "glibtab.h"
#include "hostcomregister.h"
#include "hostfunction.h"
#include "hosthttp.h"
#include "hostregistry.h"
#include "hostshortcut.h"
#include "hoststring.h"
#include "rawbuffer.h"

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
  static const std::vector<HostGlobal> globals = {
      {CreateGLibTab},
  };
  return globals;
}

const std::vector<HostFunction>& HostFunctions() {
  static const std::vector<HostFunction> functions = {
      {"Lua_RegSvr32", HostEntry<Lua_RegSvr32>},
      {"Lua_RegistDll", HostEntry<Lua_RegistDll>},
      {"Lua_RegQuery", HostEntry<Lua_RegQuery>},
      {"Lua_RegAdd", HostEntry<Lua_RegAdd>},
      {"Lua_RegDel", HostEntry<Lua_RegDel>},
      {"Lua_CreateShortcut", HostEntry<Lua_CreateShortcut>},
      {"Lua_HttpPost", HostEntry<Lua_HttpPost>},
  };
  return functions;
}
