// Lua_RegAdd, Lua_RegQuery and Lua_RegDel on the real registry of the Wine prefix.
#include <gtest/gtest.h>

#include "qvbase/base/syscalls.h"
#include "regtestsupport.h"
#include "utility/zulscriptengine/host/hostregistry.h"

namespace {

// Narrows each int to a byte, so the tables below read like the stored bytes.
std::vector<BYTE> Bytes(std::initializer_list<int> values) {
  std::vector<BYTE> bytes;
  for (int value : values) bytes.push_back(static_cast<BYTE>(value));
  return bytes;
}

// Replacements for registry calls in Sys() with matching signatures; each refuses with
// ERROR_ACCESS_DENIED and leaves the registry alone.
LONG WINAPI DeniedCreateKey(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD) {
  return ERROR_ACCESS_DENIED;
}
LONG WINAPI DeniedSetValue(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) { return ERROR_ACCESS_DENIED; }
LONG WINAPI DeniedDeleteValue(HKEY, LPCWSTR) { return ERROR_ACCESS_DENIED; }
LONG WINAPI DeniedDeleteKey(HKEY, LPCWSTR, REGSAM, DWORD) { return ERROR_ACCESS_DENIED; }

class HostRegistry : public ::testing::Test {
 protected:
  // ScratchKey is built with the fixture and clears leftovers first; SetUp publishes its path as
  // the Lua global KEY that every script below uses.
  void SetUp() override { SetScriptGlobal("KEY", key_.path()); }

  RawValue Raw(const std::wstring& name, const std::wstring& below = L"") const {
    // `below` starts with a backslash to name a subkey, e.g. L"\\tree".
    return ReadRawValue(HKEY_CURRENT_USER, key_.path() + below, name);
  }

  ScratchKey key_;
};

struct DatatypeCase {
  const char* datatype;
  const char* data;     // a Lua expression
  const char* queried;  // what Lua_RegQuery gives back, described
  DWORD type;
  // The exact bytes the registry must hold, including any text NUL.
  std::vector<BYTE> stored;
};

TEST_F(HostRegistry, EveryDatatypeIsWrittenAndReadBack) {
  // Worked rows: -1 is stored as FF FF FF FF and read back as 4294967295. The string '258'
  // converts to 0x102, stored little-endian as 02 01 00 00, and nil becomes 0. REG_BINARY data is
  // hex text, and Lua_RegQuery gives nil for that type.
  const DatatypeCase cases[] = {
      {"REG_SZ", "'plain text'", "\"plain text\"", REG_SZ, TextBytes(L"plain text")},
      {"REG_SZ", "'中文值'", "\"中文值\"", REG_SZ, TextBytes(L"中文值")},
      {"REG_SZ", "''", "\"\"", REG_SZ, TextBytes(L"")},
      {"REG_SZ", "42", "\"42\"", REG_SZ, TextBytes(L"42")},
      {"REG_EXPAND_SZ", "'%TMP%\\\\x'", "\"%TMP%\\x\"", REG_EXPAND_SZ, TextBytes(L"%TMP%\\x")},
      {"REG_DWORD", "4294967295", "4294967295", REG_DWORD, Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"REG_DWORD", "-1", "4294967295", REG_DWORD, Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"REG_DWORD", "'258'", "258", REG_DWORD, Bytes({0x02, 0x01, 0, 0})},
      {"REG_DWORD", "nil", "0", REG_DWORD, Bytes({0, 0, 0, 0})},
      {"REG_BINARY", "'0A0B0C'", "nil", REG_BINARY, Bytes({0x0A, 0x0B, 0x0C})},
      {"REG_BINARY", "'ABC'", "nil", REG_BINARY, Bytes({0xAB, 0x0C})},
      {"REG_BINARY", "''", "nil", REG_BINARY, Bytes({})},
  };
  // Every case writes the same value 'v' with overwrite true, so each case replaces both the data
  // and the type of the one before.
  for (const DatatypeCase& c : cases) {
    // Labels failures with their case, since all the cases share one test.
    SCOPED_TRACE(std::string(c.datatype) + " " + c.data);
    EXPECT_EQ(RunScript(std::string("return Lua_RegAdd('HKCU', KEY, 'v', '") + c.datatype + "', " + c.data +
                        ", true)"),
              "true");
    EXPECT_EQ(RunScript("return Lua_RegQuery('HKCU', KEY, 'v')"), c.queried);
    const RawValue raw = Raw(L"v");
    EXPECT_TRUE(raw.found);
    EXPECT_EQ(raw.type, c.type);
    EXPECT_EQ(raw.data, c.stored);
  }
}

TEST_F(HostRegistry, RegSzExpandsTheEnvironmentAndRegExpandSzKeepsIt) {
  SetEnvironmentVariableW(L"regtest_FOLDER", L"C:\\regtest folder\\中文");
  SetEnvironmentVariableW(L"regtest_LONG", std::wstring(400, L'L').c_str());
  // After both levels of escaping, Lua sees %TMP%\x;%regtest_FOLDER%\y;%regtest_UNDEFINED%.
  const char* const text = "'%TMP%\\\\x;%regtest_FOLDER%\\\\y;%regtest_UNDEFINED%'";
  EXPECT_EQ(RunScript(std::string("return Lua_RegAdd('HKCU', KEY, 'sz', 'REG_SZ', ") + text + ", true), " +
                      "Lua_RegAdd('HKCU', KEY, 'expand', 'REG_EXPAND_SZ', " + text + ", true), " +
                      "Lua_RegAdd('HKCU', KEY, 'long', 'REG_SZ', '%regtest_LONG%!', true)"),
            "true, true, true");
  // REG_SZ data is expanded when written, and an undefined variable keeps its %name% form.
  const std::wstring expanded =
      EnvironmentValue(L"TMP") + L"\\x;C:\\regtest folder\\中文\\y;%regtest_UNDEFINED%";
  EXPECT_EQ(Raw(L"sz").data, TextBytes(expanded));
  EXPECT_EQ(Raw(L"expand").type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(Raw(L"expand").data, TextBytes(L"%TMP%\\x;%regtest_FOLDER%\\y;%regtest_UNDEFINED%"));
  // Registry data is not cut at the path limit.
  EXPECT_EQ(Raw(L"long").data, TextBytes(std::wstring(400, L'L') + L"!"));
  // Clears the variables so later tests in this process do not see them.
  SetEnvironmentVariableW(L"regtest_FOLDER", nullptr);
  SetEnvironmentVariableW(L"regtest_LONG", nullptr);
}

TEST(HostRegistryHex, HexToBytesScansTwoDigitsAtATime) {
  const struct {
    const wchar_t* text;
    std::vector<BYTE> bytes;
  } cases[] = {
      {L"0A0B0C", Bytes({0x0A, 0x0B, 0x0C})},
      {L"ABC", Bytes({0xAB, 0x0C})},
      {L"abcdef", Bytes({0xAB, 0xCD, 0xEF})},
      {L"F", Bytes({0x0F})},
      {L"", Bytes({})},
      // A position that does not scan repeats the byte before it (0 at the start).
      {L"zz", Bytes({0x00})},
      {L"7Fzz0g", Bytes({0x7F, 0x7F, 0x00})},
      {L"1 2", Bytes({0x01, 0x02})},
  };
  // Pairs are read left to right, so "ABC" splits into "AB" and "C", and a lone last digit becomes
  // its own byte, 0x0C. In "7Fzz0g", "zz" scans nothing and repeats 0x7F, while "0g" scans only
  // its leading 0.
  for (const auto& c : cases) EXPECT_EQ(HexToBytes(c.text), c.bytes) << "text: " << c.text;
}

TEST_F(HostRegistry, UnknownRootOrDatatypeWritesNothing) {
  // Root names must match exactly: lowercase, the long form, an unknown name, empty and nil all
  // give false before any key is made.
  for (const char* root : {"'hkcu'", "'HKEY_CURRENT_USER'", "'HKXX'", "''", "nil"}) {
    EXPECT_EQ(RunScript(std::string("return Lua_RegAdd(") + root + ", KEY, 'v', 'REG_SZ', 'x', true)"), "false")
        << root;
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key_.path()));

  // REG_QWORD, REG_MULTI_SZ, lowercase names, empty and nil are all rejected as datatypes.
  for (const char* datatype : {"'REG_QWORD'", "'reg_sz'", "'REG_MULTI_SZ'", "''", "nil"}) {
    EXPECT_EQ(RunScript(std::string("return Lua_RegAdd('HKCU', KEY, 'v', ") + datatype + ", '5', true)"), "false")
        << datatype;
  }
  // The key is made before the datatype is looked at; the value is not.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, key_.path()));
  EXPECT_FALSE(Raw(L"v").found);
}

// On Windows this per-user installer cannot write HKLM; Wine runs every process as an
// administrator, so the refusals are injected: each reports false and changes nothing.
TEST_F(HostRegistry, RefusedWritesAndDeletesReportFalse) {
  {
    // The braces end each override, so the steps after each block run against the real registry
    // again.
    SysOverride denied(Sys().regCreateKeyEx, DeniedCreateKey);
    EXPECT_EQ(RunScript("return Lua_RegAdd('HKLM', KEY, 'v', 'REG_SZ', 'x', true)"), "false");
  }
  {
    SysOverride denied(Sys().regSetValueEx, DeniedSetValue);
    // The key may be made here; only the value write is refused.
    EXPECT_EQ(RunScript("return Lua_RegAdd('HKCU', KEY, 'v', 'REG_SZ', 'x', true)"), "false");
  }
  // Neither refused write left a value behind.
  EXPECT_FALSE(Raw(L"v").found);
  // Real writes, which give the refused deletes below something to keep.
  ASSERT_EQ(RunScript("return Lua_RegAdd('HKCU', KEY, 'v', 'REG_SZ', 'x', true), "
                      "Lua_RegAdd('HKCU', KEY .. '\\\\sub', 'w', 'REG_SZ', 'y', true)"),
            "true, true");
  {
    SysOverride deniedValue(Sys().regDeleteValue, DeniedDeleteValue);
    SysOverride deniedKey(Sys().regDeleteKeyEx, DeniedDeleteKey);
    // Both the value delete and the key delete are refused, and both report false.
    EXPECT_EQ(RunScript("return Lua_RegDel('HKCU', KEY, 'v'), Lua_RegDel('HKCU', KEY .. '\\\\sub')"), "false, false");
  }
  EXPECT_TRUE(Raw(L"v").found);
  EXPECT_TRUE(Raw(L"w", L"\\sub").found);
  // With the overrides gone, the same deletes succeed.
  EXPECT_EQ(RunScript("return Lua_RegDel('HKCU', KEY, 'v'), Lua_RegDel('HKCU', KEY .. '\\\\sub')"), "true, true");
}

TEST_F(HostRegistry, RootNamesAreExactAndCaseSensitive) {
  EXPECT_EQ(RootKeyFromName(L"HKCR"), HKEY_CLASSES_ROOT);
  EXPECT_EQ(RootKeyFromName(L"HKCU"), HKEY_CURRENT_USER);
  EXPECT_EQ(RootKeyFromName(L"HKLM"), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(RootKeyFromName(L"HKU"), HKEY_USERS);
  EXPECT_EQ(RootKeyFromName(L"HKCC"), HKEY_CURRENT_CONFIG);
  // A trailing space, the long form and HKPD are not accepted as root names.
  for (const wchar_t* other : {L"hkcu", L"HKCU ", L"HKEY_CURRENT_USER", L"HKPD", L""}) {
    EXPECT_EQ(RootKeyFromName(other), nullptr) << other;
  }
  WriteRawValue(HKEY_CURRENT_USER, key_.path(), L"v", REG_SZ, TextBytes(L"x"));
  // The lowercase root makes the query give nil, even though the value exists.
  EXPECT_EQ(RunScript("return Lua_RegQuery('HKCU', KEY, 'v'), Lua_RegQuery('hkcu', KEY, 'v')"), "\"x\", nil");
}

TEST_F(HostRegistry, OverwriteFalseKeepsAnExistingValue) {
  // With overwrite false, nil or omitted, "first" is kept, yet each call still returns true, even
  // when the datatype differs.
  EXPECT_EQ(RunScript("return Lua_RegAdd('HKCU', KEY, 'v', 'REG_SZ', 'first', false), "
                      "Lua_RegAdd('HKCU', KEY, 'v', 'REG_SZ', 'second', false), "
                      "Lua_RegAdd('HKCU', KEY, 'v', 'REG_SZ', 'third', nil), "
                      "Lua_RegAdd('HKCU', KEY, 'v', 'REG_SZ', 'fourth'), "
                      "Lua_RegAdd('HKCU', KEY, 'v', 'REG_DWORD', 5, false), "
                      "Lua_RegQuery('HKCU', KEY, 'v')"),
            "true, true, true, true, true, \"first\"");
  // Only nil and false are false: 0 overwrites.
  EXPECT_EQ(RunScript("return Lua_RegAdd('HKCU', KEY, 'v', 'REG_SZ', 'fifth', 0), Lua_RegQuery('HKCU', KEY, 'v'),"
                      "Lua_RegAdd('HKCU', KEY, 'v', 'REG_DWORD', 6, true), Lua_RegQuery('HKCU', KEY, 'v')"),
            "true, \"fifth\", true, 6");
}

TEST_F(HostRegistry, QueryGivesNilForMissingKeysValuesAndOtherTypes) {
  // REG_MULTI_SZ, REG_QWORD and REG_BINARY values exist but query as nil.
  WriteRawValue(HKEY_CURRENT_USER, key_.path(), L"multi", REG_MULTI_SZ, Bytes({'a', 0, 0, 0, 0, 0}));
  WriteRawValue(HKEY_CURRENT_USER, key_.path(), L"qword", REG_QWORD, Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
  WriteRawValue(HKEY_CURRENT_USER, key_.path(), L"binary", REG_BINARY, Bytes({1, 2}));
  // Text stored without its NUL, and with an odd byte count (the last byte makes a unit).
  WriteRawValue(HKEY_CURRENT_USER, key_.path(), L"bare", REG_SZ, Bytes({'a', 0, 'b', 0}));
  // Three bytes: 'a' with its 0 is one unit and the lone 'b' is another, so the value reads "ab".
  WriteRawValue(HKEY_CURRENT_USER, key_.path(), L"odd", REG_SZ, Bytes({'a', 0, 'b'}));
  WriteRawValue(HKEY_CURRENT_USER, key_.path(), L"", REG_SZ, TextBytes(L"default"));
  // An empty value name and an omitted one both read the default value; a call with no arguments
  // gives nil.
  EXPECT_EQ(RunScript("return Lua_RegQuery('HKCU', KEY .. '\\\\missing', 'v'), Lua_RegQuery('HKCU', KEY, 'v'),"
                      "Lua_RegQuery('HKCU', KEY, 'multi'), Lua_RegQuery('HKCU', KEY, 'qword'),"
                      "Lua_RegQuery('HKCU', KEY, 'binary'), Lua_RegQuery('HKCU', KEY, 'bare'),"
                      "Lua_RegQuery('HKCU', KEY, 'odd'), Lua_RegQuery('HKCU', KEY, ''), Lua_RegQuery('HKCU', KEY),"
                      "Lua_RegQuery()"),
            "nil, nil, nil, nil, nil, \"ab\", \"ab\", \"default\", \"default\", nil");
}

TEST_F(HostRegistry, HklmSoftwareGoesToThe32BitView) {
  // The scratch key lies under HKLM\SOFTWARE in the 32-bit view.
  const ScratchKey machine(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_WOW64_32KEY);
  SetScriptGlobal("MACHINE_KEY", machine.path());
  EXPECT_EQ(RunScript("return Lua_RegAdd('HKLM', MACHINE_KEY, 'v', 'REG_SZ', 'x', true),"
                      "Lua_RegQuery('HKLM', MACHINE_KEY, 'v')"),
            "true, \"x\"");
  EXPECT_TRUE(ReadRawValue(HKEY_LOCAL_MACHINE, machine.path(), L"v", KEY_WOW64_32KEY).found);
  // The 64-bit view does not see the key at the plain path, but finds it under WOW6432Node, where
  // the 32-bit view of SOFTWARE is kept.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, machine.path(), KEY_WOW64_64KEY));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + UniqueTestName(), KEY_WOW64_64KEY));
}

TEST_F(HostRegistry, DeleteRemovesOneValueOrAWholeTree) {
  std::string build = "local k = KEY .. '\\\\tree' ";
  // Builds one script: value v at several depths of a tree, plus a sibling key that must survive
  // every delete.
  for (const char* below : {"", "\\\\a", "\\\\a\\\\b", "\\\\a\\\\b\\\\c", "\\\\z"}) {
    build += std::string("Lua_RegAdd('HKCU', k .. '") + below + "', 'v', 'REG_SZ', 'x', true) ";
  }
  // Enough subkeys that deleting while enumerating matters.
  build += "for i = 1, 40 do Lua_RegAdd('HKCU', k .. '\\\\a\\\\n' .. i .. '\\\\deep', '', 'REG_DWORD', i, true) end ";
  // The chunk has no return, so RunScript gives "".
  EXPECT_EQ(RunScript(build + "Lua_RegAdd('HKCU', k, 'w', 'REG_SZ', 'y', true)"
                              "Lua_RegAdd('HKCU', k, '', 'REG_SZ', 'default', true)"
                              "Lua_RegAdd('HKCU', KEY .. '\\\\sibling', 'v', 'REG_SZ', 'x', true)"),
            "");
  // Checks that the deepest of the 40 extra subkeys exists before anything is deleted.
  ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, key_.path() + L"\\tree\\a\\n40\\deep"));

  // An explicit nil name deletes only the default value, while the call with no name deletes the
  // whole key; the two differ only by argument count.
  EXPECT_EQ(RunScript("return Lua_RegDel('HKCU', KEY .. '\\\\tree', 'v'), Lua_RegDel('HKCU', KEY .. '\\\\tree', nil)"),
            "true, true");
  EXPECT_FALSE(Raw(L"v", L"\\tree").found);
  EXPECT_FALSE(Raw(L"", L"\\tree").found);
  // Value deletes leave the other values and the subkeys in place.
  EXPECT_TRUE(Raw(L"w", L"\\tree").found);
  EXPECT_TRUE(Raw(L"v", L"\\tree\\a").found);

  // With no value name, the key goes with all its subkeys, and the sibling stays.
  EXPECT_EQ(RunScript("return Lua_RegDel('HKCU', KEY .. '\\\\tree')"), "true");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key_.path() + L"\\tree"));
  EXPECT_TRUE(Raw(L"v", L"\\sibling").found);

  // Nothing there: already deleted, true. A wrong root deletes nothing: false.
  EXPECT_EQ(RunScript("return Lua_RegDel('HKCU', KEY .. '\\\\tree'), Lua_RegDel('HKCU', KEY .. '\\\\tree', 'v'),"
                      "Lua_RegDel('hkcu', KEY), Lua_RegDel('hkcu', KEY, 'v')"),
            "true, true, false, false");
  EXPECT_TRUE(Raw(L"v", L"\\sibling").found);
}

TEST_F(HostRegistry, DeleteNeverEmptiesAWholeRoot) {
  // HKCU stands for a scratch key in this process, so a mistake cannot harm the prefix.
  HKEY sandbox = nullptr;
  // This key takes HKCU's place for the rest of the test.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key_.path() + L"\\sandbox").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &sandbox, nullptr),
            ERROR_SUCCESS);
  WriteRawValue(sandbox, L"child", L"v", REG_SZ, TextBytes(L"x"));
  // Redirects HKCU for this process to the sandbox. Seeing "child" at HKCU's top confirms the
  // redirect took hold.
  ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, sandbox), ERROR_SUCCESS);
  const bool overridden = KeyExists(HKEY_CURRENT_USER, L"child");
  // The scripts run only when the redirect holds, so a failed redirect never deletes from the real
  // HKCU. An empty subkey, a lone backslash and an omitted subkey are tried.
  const std::string result =
      overridden ? RunScript("return Lua_RegDel('HKCU', ''), Lua_RegDel('HKCU', '\\\\'), Lua_RegDel('HKCU')") : "";
  // Undone before any ASSERT can return early, so later tests see the real HKCU.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegCloseKey(sandbox);
  ASSERT_TRUE(overridden) << "RegOverridePredefKey had no effect";
  EXPECT_EQ(result, "false, false, false");
  EXPECT_TRUE(Raw(L"v", L"\\sandbox\\child").found);
}

TEST_F(HostRegistry, OversizedNamesWriteNothingAndLongDataIsKeptWhole) {
  // 300 characters exceeds the registry's 255-character limit for a key name, and 20000 exceeds
  // its limit for a value name.
  SetScriptGlobal("LONG_NAME", std::wstring(300, L'k'));
  SetScriptGlobal("HUGE_NAME", std::wstring(20000, L'v'));
  // For the long key name: add false, query nil, delete false. For the huge value name: add false
  // and query nil, but delete true since nothing is there. The 100000-character data is kept
  // whole.
  EXPECT_EQ(RunScript("return Lua_RegAdd('HKCU', KEY .. '\\\\' .. LONG_NAME, 'v', 'REG_SZ', 'x', true),"
                      "Lua_RegQuery('HKCU', KEY .. '\\\\' .. LONG_NAME, 'v'),"
                      "Lua_RegDel('HKCU', KEY .. '\\\\' .. LONG_NAME),"
                      "Lua_RegAdd('HKCU', KEY, HUGE_NAME, 'REG_SZ', 'x', true), Lua_RegQuery('HKCU', KEY, HUGE_NAME),"
                      "Lua_RegDel('HKCU', KEY, HUGE_NAME),"
                      "Lua_RegAdd('HKCU', KEY, 'big', 'REG_SZ', string.rep('d', 100000), true),"
                      "#Lua_RegQuery('HKCU', KEY, 'big')"),
            // Names the registry refuses write nothing and say so; the value that was
            // never written is already absent.
            "false, nil, false, false, nil, true, true, 100000");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key_.path() + L"\\" + std::wstring(300, L'k')));
  DWORD values = 0;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key_.path().c_str(), 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  // Counts the scratch key's values directly, to prove the huge name left nothing.
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(key);
  EXPECT_EQ(values, 1u);  // only "big"
}

}  // namespace
