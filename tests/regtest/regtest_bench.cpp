// Prints the time of 1,000 Lua_RegAdd + Lua_RegQuery pairs and of Lua_HttpPost round trips
// to a local server, as the scripts make them. Figures, not a test.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "lauxlib.h"
#include "localhttpserver.h"
#include "utility/zulscriptengine/core/zulscriptengine.h"

namespace {

// Compiles and runs a chunk on the engine's shared state and times both steps. On a load or
// runtime error it prints the message, pops it and returns -1.
double SecondsToRun(const std::string& chunk) {
  lua_State* L = ZULScriptEngine::Instance().state;
  const auto start = std::chrono::steady_clock::now();
  if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
    std::printf("script failed: %s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
    return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const char* const key = "Software\\\\regtest_bench";
  const double registry = SecondsToRun(std::string("for i = 1, 1000 do Lua_RegAdd('HKCU', '") + key +
                                       "', 'v' .. i, 'REG_SZ', 'value ' .. i, true) "
                                       "assert(Lua_RegQuery('HKCU', '" + key + "', 'v' .. i) == 'value ' .. i) end "
                                       "Lua_RegDel('HKCU', '" + key + "')");
  // The seconds for 1000 pairs equal the milliseconds per pair, so the same figure is printed
  // twice.
  std::printf("1000 Lua_RegAdd + Lua_RegQuery pairs: %.3f s (%.3f ms a pair)\n", registry, registry);

  // The default reply: status 200 with body "ok" for every request.
  LocalHttpServer server;
  constexpr int kPosts = 20;
  // assert turns a false Lua_HttpPost into a script error, which SecondsToRun reports as -1.
  const double posts = SecondsToRun("for i = 1, " + std::to_string(kPosts) + " do assert(Lua_HttpPost('" +
                                    server.Url() + "', '{\"i\":' .. i .. '}')) end");
  std::printf("Lua_HttpPost round trip to 127.0.0.1: %.1f ms (mean of %d)\n", posts * 1000 / kPosts, kPosts);
  // Exits nonzero if either script failed.
  return registry < 0 || posts < 0 ? 1 : 0;
}
