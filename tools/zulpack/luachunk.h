// Lua sources compiled as the packager stores them: the same bytes as the 32-bit luac5.2
// makes of the same file named the same way (debug information kept), by this project's
// own Lua 5.2.
#pragma once

#include <string>
#include <vector>

// True when `path` names a Lua source (it ends in ".lua", any case).
bool IsLuaSource(const std::wstring& path);

// Compiles `source` (the file's bytes) with the chunk name "@" + `path`. On failure
// returns false and sets `error` to Lua's message, "path:line: what".
bool CompileLuaChunk(const std::wstring& path, const std::vector<char>& source, std::vector<char>& chunk,
                     std::string& error);

// The column (from 1, in characters) of the token that Lua's compile error `error` names
// ("...:3: unexpected symbol near '='"), for the same `path` and `source` as
// CompileLuaChunk had; 0 when the message names none. The token is where the shortest start
// of the source that fails with the same message ends.
int LuaErrorColumn(const std::wstring& path, const std::vector<char>& source, const std::string& error);
