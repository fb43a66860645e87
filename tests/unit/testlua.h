// Running Lua text on the engine's state from a test, without the fatal error handler.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lauxlib.h"
#include "utility/zulscriptengine/core/zulscriptengine.h"

inline lua_State* EngineState() { return ZULScriptEngine::Instance().state; }

// Runs `code`; returns "" on success, else the error text.
inline std::string RunLua(const std::string& code) {
  lua_State* L = EngineState();
  if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
    std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(non-string error)";
    lua_pop(L, 1);
    return error;
  }
  return std::string();
}

#define EXPECT_LUA(code) EXPECT_EQ(RunLua(code), "")
