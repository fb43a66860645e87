// Any Lua value in any argument position of every entry point of the value objects and
// the library objects: each call returns or raises a known Lua error; none crashes.
// (Calling the native functions themselves with wrong arguments is the script's
// contract with the callee, and UnLoad would free libraries the process needs.)
#include <gtest/gtest.h>

#include "scriptrun.h"

namespace {

const char kSweep[] = R"lua(
  local registry = debug.getregistry()
  local values = {
    nil, true, false, 0, -1, 1.5, 2^31, -2^31, 1e300, 0/0, math.huge, -math.huge,
    '', 'abc', '12', {}, print, coroutine.create(print),
    AString.New(nil, 'abc'), WString.New(nil, 'abc'), RawBuffer.New(8), DllManager.Load('kernel32'),
  }
  local count = 22
  -- Third arguments: a light userdata is an address, fine as a value, never as an object.
  local lasts = {nil, 0, 'abc', 2^31, {}, AString.New(4), WString.New(4), RawBuffer.New(4):OffsetGetAsPointer(0)}
  local entries = {AString.New, WString.New, RawBuffer.New, DllManager.Load, registry.DllManagerMetaTable.Get,
                   getmetatable(GLibTab).__index}
  for _, name in ipairs{'AStringMetaTable', 'WStringMetaTable'} do
    for _, method in ipairs{'__index', '__newindex', '__len', '__tostring', '__concat', '__eq'} do
      entries[#entries + 1] = registry[name][method]
    end
  end
  for key, method in pairs(registry.RawBufferMetaTable) do
    if key ~= '__index' then entries[#entries + 1] = method end
  end
  local errors, calls = {}, 0
  local function try(f, ...)
    local ok, message = pcall(f, ...)
    calls = calls + 1
    if not ok then
      message = tostring(message):gsub('^case:%d+: ', ''):gsub(', got %w+%)$', ')')
      errors[message] = true
    end
  end
  for _, f in ipairs(entries) do
    for i = 1, count do
      try(f, values[i])
      for j = 1, count do
        try(f, values[i], values[j])
        for k = 1, 8 do try(f, values[i], values[j], lasts[k]) end
      end
    end
  end
  local list = {}
  for message in pairs(errors) do list[#list + 1] = message end
  table.sort(list)
  return #entries, calls, table.concat(list, '|')
)lua";

TEST(BadInput, EveryEntryPointReturnsOrRaisesAKnownError) {
  PrepareScriptGlobals();
  // 6 functions, 12 string metamethods and 20 buffer methods, 22 + 22² + 22² × 8 calls each.
  EXPECT_EQ(RunScript(kSweep),
            "38, 166364, \""
            "bad argument #1 to '?' (AStringMetaTable expected)|"
            "bad argument #1 to '?' (WStringMetaTable expected)|"
            "bad argument #1 to '?' (table expected)|"
            "memory allocation error: block too big|"
            "not a memory address|"
            "not enough memory|"
            "offset out of range|"
            "value is not an AString, WString or RawBuffer\"");
}

}  // namespace
