// Typed access to the globals that the engine and the scripts share. Each read
// happens at the moment of use and leaves the stack as it was.
#pragma once

#include <map>
#include <string>

namespace ConfigTable {

// lua_tolstring: numbers give their text form; nil, booleans and tables give "".
std::wstring ReadText(const char* name);
// lua_toboolean: only nil and false are false.
bool ReadFlag(const char* name);
// lua_tointeger: numbers rounded, numeric text converted, anything else 0.
int ReadInteger(const char* name);
// A table of tables of texts ({ en = { window_title = "..." } }): the inner tables by their
// keys. Entries that are not a table of text (or number) values by text keys are skipped.
std::map<std::wstring, std::map<std::string, std::wstring>> ReadTextTables(const char* name);
// False when the global is nil: the configuration leaves the engine's default.
bool IsSet(const char* name);

void WriteText(const char* name, const std::wstring& value);
void WriteFlag(const char* name, bool value);

}  // namespace ConfigTable
