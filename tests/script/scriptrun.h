// Runs Lua text on the engine's state under a plain lua_pcall (not the engine's fatal
// handler) and describes what it returned, one word per result.
#pragma once

#include <windows.h>

#include <string>

// "nil", "true", numbers as Lua prints them, strings in double quotes, "AString:text",
// "WString:text", "RawBuffer", "library", "pointer", "function"; results joined by
// ", ". A failing chunk gives "error: " and the Lua error text; the chunk is named
// "case", so errors with a position read "case:1: ...".
std::string RunScript(const std::string& chunk);

// Full path of a file next to the test executable, as UTF-8.
std::string PathBesideTests(const wchar_t* name);

struct ScriptCase {
  const char* chunk;
  const char* expected;
};

// Sets up the state as the installer sees it: system DLLs by bare name (the installer's
// default DLL directories); adds the globals TESTLIB (path of the test library), PID and
// BlockSize(u) (a full userdata's block size).
void PrepareScriptGlobals();
