/*
 * Tests the WebView2 prerequisite in four areas: version parsing and comparison, choosing a
 * registration from the EdgeUpdate client key (32-bit machine view or user hive), rejecting
 * registry values of the wrong type or shape, and EnsureWebView2Runtime's result, detail code,
 * phase callbacks and resource lookups. WebView2Test deletes the key in both locations before and
 * after each test, so registrations never carry over. Both EnsureWebView2Runtime tests also check
 * that no bootstrapper file is left in the temporary folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvbase/base/syscalls.h"
#include "zulinstaller/webview2prerequisite.h"

namespace {

const wchar_t kClientKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct Location {
  HKEY root;
  REGSAM view;
};
// Machine registrations are read through the 32-bit registry view; user registrations use no view
// flag.
const Location kMachine{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
const Location kUser{HKEY_CURRENT_USER, 0};

// The result is ignored, so clearing a key that does not exist is not an error.
void Clear(const Location& at) { RegDeleteKeyExW(at.root, kClientKey, at.view, 0); }

// Writes "pv" as raw bytes of any type.
void WriteRaw(const Location& at, DWORD type, const void* data, DWORD bytes) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(at.root, kClientKey, 0, nullptr, 0, KEY_SET_VALUE | at.view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Writing raw bytes lets tests store types and byte counts that WriteVersion never would, such
  // as a REG_SZ with no NUL.
  RegSetValueExW(key, L"pv", 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(key);
}

void WriteVersion(const Location& at, const std::wstring& text) {
  WriteRaw(at, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Each test starts and ends with no registration anywhere.
class WebView2Test : public ::testing::Test {
 protected:
  void SetUp() override { ClearAll(); }
  void TearDown() override { ClearAll(); }
  static void ClearAll() {
    Clear(kMachine);
    Clear(kUser);
  }
};

// valid is whether ParseFourPartVersion accepts the text; needsUpgrade is whether
// NeedsWebView2Upgrade reports it.
struct VersionCase {
  const wchar_t* text;
  bool valid;
  bool needsUpgrade;
};

class FourPartVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(FourPartVersionTest, ParsesAndCompares) {
  DWORD numbers[4];
  EXPECT_EQ(ParseFourPartVersion(GetParam().text, numbers), GetParam().valid);
  EXPECT_EQ(NeedsWebView2Upgrade(GetParam().text), GetParam().needsUpgrade);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FourPartVersionTest,
    ::testing::Values(VersionCase{L"122.0.2365.46", true, false}, VersionCase{L"122.0.2365.45", true, true},
                      VersionCase{L"122.0.2366.0", true, false}, VersionCase{L"121.9999.9999.9999", true, true},
                      VersionCase{L"123.0.0.0", true, false}, VersionCase{L"0.0.0.0", true, true},
                      VersionCase{L"4294967295.0.0.0", true, false}, VersionCase{L"4294967296.0.0.0", false, true},
                      VersionCase{L"122.0.2365", false, true}, VersionCase{L"122.0.2365.46.1", false, true},
                      VersionCase{L"122..2365.46", false, true}, VersionCase{L".122.0.2365", false, true},
                      VersionCase{L"122.0.2365.", false, true}, VersionCase{L"abc", false, true},
                      VersionCase{L" 122.0.2365.46", false, true}, VersionCase{L"", false, true}));

struct RegistryCase {
  const char* name;
  std::wstring machine;  // "" writes nothing
  std::wstring user;
  const wchar_t* selected;  // nullptr: no valid registration
};

class RegistrationTest : public WebView2Test, public ::testing::WithParamInterface<RegistryCase> {};

TEST_P(RegistrationTest, SelectsTheValidRegistration) {
  if (!GetParam().machine.empty()) WriteVersion(kMachine, GetParam().machine);
  if (!GetParam().user.empty()) WriteVersion(kUser, GetParam().user);
  // version starts as "stale" so the test can see it cleared to empty when nothing valid is found.
  std::wstring version = L"stale";
  EXPECT_EQ(IsWebView2RuntimeInstalled(&version), GetParam().selected != nullptr);
  EXPECT_EQ(version, GetParam().selected ? GetParam().selected : L"");
}

// A valid machine value is chosen even when the user value is newer, and the user value is used
// only when the machine value is invalid. Blanks around a value are trimmed before parsing, and a
// 100000-digit value is rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationTest,
    ::testing::Values(
        RegistryCase{"zeros", L"", L"0.0.0.0", nullptr},
        RegistryCase{"three_parts", L"", L"122.0.2365", nullptr},
        RegistryCase{"five_parts", L"122.0.2365.46.1", L"", nullptr},
        RegistryCase{"empty_component", L"", L"122..2365.46", nullptr},
        RegistryCase{"letters", L"abc", L"", nullptr},
        RegistryCase{"blanks_trimmed", L"", L" \t122.0.2365.46  ", L"122.0.2365.46"},
        RegistryCase{"largest_component", L"", L"4294967295.0.0.1", L"4294967295.0.0.1"},
        RegistryCase{"component_too_large", L"", L"4294967296.0.0.1", nullptr},
        RegistryCase{"machine_wins_over_newer_user", L"120.0.0.0", L"130.0.0.0", L"120.0.0.0"},
        RegistryCase{"user_when_machine_invalid", L"abc", L"130.0.0.0", L"130.0.0.0"},
        RegistryCase{"huge_value", L"", std::wstring(100000, L'9'), nullptr}),
    [](const ::testing::TestParamInfo<RegistryCase>& info) { return std::string(info.param.name); });

TEST_F(WebView2Test, ValuesOfOtherTypesOrShapesAreInvalid) {
  const DWORD number = 122;
  // Holds a well-formed version, but as REG_MULTI_SZ, and as REG_EXPAND_SZ over 28 bytes (13
  // characters plus one NUL), it is rejected by type alone.
  const wchar_t multi[] = L"122.0.2365.46\0\0";
  // Nine characters with no NUL. Stored as REG_SZ, this value is still accepted as 123.0.0.1.
  const wchar_t unterminated[] = {L'1', L'2', L'3', L'.', L'0', L'.', L'0', L'.', L'1'};
  struct {
    DWORD type;
    const void* data;
    DWORD bytes;
    bool valid;
  } cases[] = {
      {REG_DWORD, &number, sizeof number, false},
      {REG_MULTI_SZ, multi, sizeof multi, false},
      {REG_EXPAND_SZ, multi, 28, false},
      {REG_SZ, L"", 0, false},
      {REG_SZ, L"1", 1, false},
      {REG_SZ, L"", 2, false},
      {REG_SZ, unterminated, sizeof unterminated, true},  // read into a buffer with room for a NUL
  };
  for (const auto& c : cases) {
    WriteRaw(kUser, c.type, c.data, c.bytes);
    std::wstring version;
    EXPECT_EQ(IsWebView2RuntimeInstalled(&version), c.valid) << "type " << c.type << " bytes " << c.bytes;
    if (c.valid) {
      EXPECT_EQ(version, L"123.0.0.1");
    }
  }
}

// Lists this process's bootstrapper files in the temporary folder. The process id in the pattern
// keeps files from other runs out.
std::vector<std::wstring> BootstrapperFiles() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring pattern =
      std::wstring(temp) + L"SylvaneWebView2Setup_" + std::to_wstring(GetCurrentProcessId()) + L"_*";
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return files;
  do files.push_back(entry.cFileName);
  while (FindNextFileW(search, &entry));
  FindClose(search);
  return files;
}

std::vector<int> g_phases;
// Checks that the context pointer comes back unchanged, and records the phases in the order they
// are reported.
void RecordPhase(void* context, int phase) {
  EXPECT_EQ(context, &g_phases);
  g_phases.push_back(phase);
}

TEST_F(WebView2Test, ARuntimeAtTheTargetNeedsNothing) {
  WriteVersion(kUser, L"122.0.2365.46");
  g_phases.clear();
  // detail starts nonzero to show that the call sets it to 0.
  DWORD detail = 77;
  const DWORD start = GetTickCount();
  EXPECT_EQ(EnsureWebView2Runtime(&detail, RecordPhase, &g_phases), WebView2NotNeeded);
  printf("EnsureWebView2Runtime with the runtime registered: %lu ms\n", GetTickCount() - start);
  EXPECT_EQ(detail, 0u);
  // With the runtime at the target version, only phase 0 is reported.
  EXPECT_EQ(g_phases, std::vector<int>{0});
  EXPECT_TRUE(BootstrapperFiles().empty());
}

int g_resourceLookups = 0;
// Counts each lookup and forwards it to the real FindResourceW.
HRSRC WINAPI CountingFindResource(HMODULE module, LPCWSTR name, LPCWSTR type) {
  ++g_resourceLookups;
  return FindResourceW(module, name, type);
}

// This test program carries no bootstrapper: every extraction fails with 1814.
TEST_F(WebView2Test, AMissingBootstrapperFailsOnceForAnInstallAndThriceForAnUpgrade) {
  const auto saved = Sys().findResource;
  Sys().findResource = CountingFindResource;
  struct {
    const wchar_t* machine;
    const wchar_t* user;
    int result;
    int attempts;
  } cases[] = {{nullptr, nullptr, WebView2ExtractFailed, 1}, {L"120.0.0.0", L"130.0.0.0", WebView2UpgradeFailed, 3}};
  for (const auto& c : cases) {
    if (c.machine) WriteVersion(kMachine, c.machine);
    if (c.user) WriteVersion(kUser, c.user);
    g_resourceLookups = 0;
    g_phases.clear();
    DWORD detail = 0;
    EXPECT_EQ(EnsureWebView2Runtime(&detail, RecordPhase, &g_phases), c.result);
    EXPECT_EQ(detail, static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(g_resourceLookups, c.attempts);
    EXPECT_EQ(g_phases, (std::vector<int>{0, 1}));
  }
  // Restored after the loop so later tests use the real FindResourceW.
  Sys().findResource = saved;
  EXPECT_TRUE(BootstrapperFiles().empty());
}

}  // namespace
