#include "hostlibrary.h"

#include "dllmanager.h"
#include "glibtab.h"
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
  static const std::vector<HostFunction> functions = {};
  return functions;
}
