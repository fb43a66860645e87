#include "hostlibrary.h"

const std::vector<HostModule>& HostModules() {
  static const std::vector<HostModule> modules = {};
  return modules;
}

const std::vector<HostGlobal>& HostGlobals() {
  static const std::vector<HostGlobal> globals = {};
  return globals;
}

const std::vector<HostFunction>& HostFunctions() {
  static const std::vector<HostFunction> functions = {};
  return functions;
}
