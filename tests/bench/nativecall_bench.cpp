// Prints calls per second of GetCurrentProcessId through a NativeFunction, next to a
// plain Lua function call and a Lua C function call, on the engine's own state.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "lauxlib.h"
#include "utility/zulscriptengine/core/zulscriptengine.h"

namespace {

// The chunk gets n and the clock function as its `...`. Each case makes n calls and prints n
// divided by its elapsed seconds, and the empty loop gives the loop's own cost as a baseline.
const char kBench[] = R"lua(
  local n, clock = ...
  local pid = GLibTab.Kernel32:Get('GetCurrentProcessId', 'int')
  local untyped = GLibTab.Kernel32:Get('GetCurrentProcessId')
  local void = GLibTab.Kernel32:Get('GetCurrentProcessId', 'void')
  local function lua() return 1 end
  local abs = math.abs
  local cases = {
    {"NativeFunction GetCurrentProcessId 'int'", function() for i = 1, n do pid() end end},
    {"NativeFunction GetCurrentProcessId 'void'", function() for i = 1, n do void() end end},
    {"NativeFunction GetCurrentProcessId (no type)", function() for i = 1, n do untyped() end end},
    {"plain Lua function", function() for i = 1, n do lua() end end},
    {"Lua C function (math.abs)", function() for i = 1, n do abs(i) end end},
    {"empty loop", function() for i = 1, n do end end},
  }
  for _, case in ipairs(cases) do
    local started = clock()
    case[2]()
    local seconds = clock() - started
    print(string.format("%-48s %10.0f calls/s  (%d calls, %.3f s)", case[1], n / seconds, n, seconds))
  end
)lua";

// Wall-clock seconds from the performance counter.
int Clock(lua_State* L) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  // Counter ticks divided by ticks per second; only the difference between two readings means
  // anything, which is how the script uses it.
  lua_pushnumber(L, static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  lua_State* L = ZULScriptEngine::Instance().state;
  // Defaults to 200000 calls; a non-numeric argument makes atoi return 0, so every case runs no
  // calls.
  const int calls = argc > 1 ? atoi(argv[1]) : 200000;
  if (luaL_loadstring(L, kBench) == LUA_OK) {
    lua_pushinteger(L, calls);
    lua_pushcfunction(L, Clock);
    // The two pushed values become the chunk's `...`; a failed load or call leaves its message on
    // top of the stack for the error print below.
    if (lua_pcall(L, 2, 0, 0) == LUA_OK) return 0;
  }
  fprintf(stderr, "%s\n", lua_tostring(L, -1));
  return 1;
}
