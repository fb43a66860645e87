// What the engine registers in its state: object modules, global tables and the
// host functions, each list in registration order.
#pragma once

#include <vector>

#include "lua.h"

struct HostModule {
  const char* name;
  lua_CFunction opener;
};

struct HostGlobal {
  void (*create)(lua_State* L);
};

struct HostFunction {
  const char* name;
  lua_CFunction function;
};

const std::vector<HostModule>& HostModules();
const std::vector<HostGlobal>& HostGlobals();
const std::vector<HostFunction>& HostFunctions();
