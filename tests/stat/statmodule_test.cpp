// The statistics module against a recording library: what each export receives, in
// which order and on which thread. The module loads the library it carries (this test
// program carries the recording library) from a private folder it creates; the tests
// redirect that one load to the recording library of their choice.
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "qvbase/base/resourcebytes.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"
#include "qvbase/stat/qvstatmodule.h"
#include "stattestsupport.h"
#include "testinstaller.h"

namespace {

using namespace std::chrono_literals;

// What the module asked to load, whether that file then held the carried library, and
// what it gets instead (empty: nothing).
std::wstring requestedLibrary;
bool requestedWasCarried = false;
std::wstring substituteLibrary;

std::string CarriedBytes() {
  const BYTE* bytes = nullptr;
  DWORD size = 0;
  LoadResourceBytes(nullptr, kStatLibraryName, kStatLibraryType, &bytes, &size);
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

HMODULE WINAPI LoadSubstitute(LPCWSTR path) {
  requestedLibrary = path;
  requestedWasCarried = zultest::ReadFileText(path) == CarriedBytes();
  if (substituteLibrary.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return LoadLibraryW(substituteLibrary.c_str());
}

struct Call {
  std::string text;
  DWORD thread;
};

// One recording library, kept loaded by the test so that its record outlives the
// module's FreeLibrary.
class StatModuleTest : public ::testing::Test {
 protected:
  void Use(const wchar_t* name) {
    substituteLibrary = name ? BesideTests(name) : L"";
    if (!name) return;
    recorder_ = LoadLibraryW(substituteLibrary.c_str());
    ASSERT_NE(recorder_, nullptr);
    reinterpret_cast<void(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(recorder_, "stattest_reset")))();
  }

  // A temporary folder of the test's own, so that it sees every private folder made.
  void SetUp() override {
    original_ = Sys().loadLibrary;
    Sys().loadLibrary = &LoadSubstitute;
    requestedLibrary.clear();
    requestedWasCarried = false;
    GetEnvironmentVariableW(L"TMP", savedTemp_, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", temp_.Path().c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"TMP", savedTemp_);
    Sys().loadLibrary = original_;
    if (recorder_) FreeLibrary(recorder_);
  }

  // The names of what the temporary folder holds.
  std::vector<std::wstring> TempEntries() const { return zultest::FolderEntries(temp_.Path()); }

  std::vector<Call> Calls() {
    const char* text = reinterpret_cast<const char*(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(recorder_, "stattest_records")))();
    std::vector<Call> calls;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.rfind(" @");
      calls.push_back({line.substr(0, at), static_cast<DWORD>(std::stoul(line.substr(at + 2)))});
    }
    return calls;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const Call& call : Calls()) texts.push_back(call.text);
    return texts;
  }

  HMODULE recorder_ = nullptr;
  decltype(Sys().loadLibrary) original_ = nullptr;
  zultest::CTempFolder temp_{L"stat_module_temp"};
  wchar_t savedTemp_[MAX_PATH] = {};
};

HRSRC WINAPI NoCarriedLibrary(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!IS_INTRESOURCE(type) && wcscmp(type, kStatLibraryType) == 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  return FindResourceW(module, name, type);
}

// The library is written into a folder that did not exist before, named by a fresh GUID
// under the temporary folder, and loaded from there by its full path: never from the
// executable's folder. Shutdown removes the folder.
TEST_F(StatModuleTest, LoadsTheCarriedLibraryFromAFreshPrivateFolder) {
  Use(L"stattestlib.dll");
  ASSERT_FALSE(CarriedBytes().empty()) << "this program carries the recording library";
  std::vector<std::wstring> folders;
  for (int run = 0; run < 2; ++run) {
    auto module = std::make_shared<QVStatModule>();
    EXPECT_TRUE(module->Init(50, 29500, L"", L"stat.example"));
    const std::vector<std::wstring> entries = TempEntries();
    ASSERT_EQ(entries.size(), 1u);
    const std::wstring& name = entries[0];
    EXPECT_EQ(name.rfind(kStatFolderPrefix, 0), 0u);
    GUID guid;
    EXPECT_EQ(CLSIDFromString(name.substr(wcslen(kStatFolderPrefix)).c_str(), &guid), NOERROR) << WideToUtf8(name);
    EXPECT_EQ(module->privateFolder, temp_.File(name));
    EXPECT_EQ(requestedLibrary, temp_.File(name) + L"\\rystat.dll");
    EXPECT_NE(requestedLibrary, BesideTests(L"rystat.dll"));
    EXPECT_TRUE(requestedWasCarried) << "the file loaded holds the carried library";
    folders.push_back(name);
    module->Shutdown();
    EXPECT_TRUE(TempEntries().empty()) << "the private folder is removed";
    EXPECT_TRUE(module->privateFolder.empty());
  }
  EXPECT_NE(folders[0], folders[1]) << "every run makes a folder of its own";
}

// No carried library, or one that cannot be put in a private folder or loaded: Init is
// false, the reports run and call nothing, and nothing is left in the temporary folder.
struct NoLibraryCase {
  const char* name;
  bool carried;             // the executable carries the library
  int folderResult;         // what creating the private folder gives
  bool fileWritable;        // the library file can be created
  bool loadAsked;           // the module asks to load the file
};

class StatModuleNoLibrary : public StatModuleTest, public ::testing::WithParamInterface<NoLibraryCase> {};

int folderResult = ERROR_SUCCESS;
int WINAPI CreateFolderAs(HWND window, LPCWSTR path) {
  return folderResult == ERROR_SUCCESS ? SHCreateDirectory(window, path) : folderResult;
}
HANDLE WINAPI RefuseFile(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}

TEST_P(StatModuleNoLibrary, InitFailsAndReportsCallNothing) {
  const NoLibraryCase& c = GetParam();
  Use(nullptr);
  folderResult = c.folderResult;
  SysOverride<decltype(Sys().findResource)> resource(Sys().findResource,
                                                     c.carried ? Sys().findResource : &NoCarriedLibrary);
  SysOverride<decltype(Sys().shCreateDirectory)> folder(Sys().shCreateDirectory, &CreateFolderAs);
  SysOverride<decltype(Sys().createFile)> file(Sys().createFile, c.fileWritable ? Sys().createFile : &RefuseFile);
  auto module = std::make_shared<QVStatModule>();
  EXPECT_FALSE(module->Init(50, 29500, L"", L"stat.example"));
  EXPECT_EQ(!requestedLibrary.empty(), c.loadAsked) << WideToUtf8(requestedLibrary);
  EXPECT_TRUE(TempEntries().empty()) << "nothing left behind";
  EXPECT_FALSE(module->IsStopped()) << "the pool runs even without the library";
  EXPECT_TRUE(module->ReportAction(kEventDesktopLaunchOff));
  ASSERT_TRUE(Drain(*module));
  module->Shutdown();
  EXPECT_EQ(module->library, nullptr);
  EXPECT_TRUE(module->IsStopped());
}

INSTANTIATE_TEST_SUITE_P(Cases, StatModuleNoLibrary,
                         ::testing::Values(NoLibraryCase{"NotCarried", false, ERROR_SUCCESS, true, false},
                                           NoLibraryCase{"FolderExists", true, ERROR_ALREADY_EXISTS, true, false},
                                           NoLibraryCase{"FolderDenied", true, ERROR_ACCESS_DENIED, true, false},
                                           NoLibraryCase{"FileDenied", true, ERROR_SUCCESS, false, false},
                                           NoLibraryCase{"LoadFails", true, ERROR_SUCCESS, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatModuleTest, WithoutMutilActionReportsRunWithoutEffect) {
  Use(L"stattestlib_noaction.dll");
  auto module = std::make_shared<QVStatModule>();
  EXPECT_TRUE(module->Init(50, 29500, L"1.2.3.4", L"stat.example"));
  EXPECT_EQ(module->api[kStatMutilAction], nullptr);
  EXPECT_NE(module->api[kStatHttpPost], nullptr);
  EXPECT_TRUE(module->ReportAction(kEventDesktopLaunchOn));
  ASSERT_TRUE(Drain(*module));
  module->Shutdown();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"stat_appid 50", "stat_unionid 29500", "stat_version_ex 1 2 3 4",
                                               "stat_dispatch_addr stat.example 8700", "stat_init",
                                               "stat_offline alive=0", "stat_close 200 alive=0"}));
  EXPECT_EQ(module->library, nullptr);
}

// Ids are cut to the widths the library takes; the version comes from the text, or,
// when it is empty, from this executable's product version 1.0.0.32 (its file version
// is 7.6.5.4 and must not be used).
struct IdsCase {
  int32_t appId, unionId;
  const wchar_t* version;
  const char* appWord;
  const char* unionWord;
  const char* versionWords;
};

class StatModuleIds : public StatModuleTest, public ::testing::WithParamInterface<IdsCase> {};

TEST_P(StatModuleIds, ReachTheLibraryCut) {
  const IdsCase& c = GetParam();
  Use(L"stattestlib.dll");
  auto module = std::make_shared<QVStatModule>();
  EXPECT_TRUE(module->Init(c.appId, c.unionId, c.version, L"stat.example"));
  module->Shutdown();
  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], std::string("stat_appid ") + c.appWord);
  EXPECT_EQ(texts[1], std::string("stat_unionid ") + c.unionWord);
  EXPECT_EQ(texts[2], std::string("stat_version_ex ") + c.versionWords);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatModuleIds,
                         ::testing::Values(IdsCase{50, 29500, L"", "50", "29500", "1 0 0 32"},
                                           IdsCase{300, 70000, L"", "44", "4464", "1 0 0 32"},
                                           IdsCase{255, 65535, L"2.5", "255", "65535", "2 5 0 1"},
                                           IdsCase{-1, -1, L"x.y", "255", "65535", "1 0 0 1"},
                                           IdsCase{1, 100, L"9.8.7.6", "1", "100", "9 8 7 6"}));

TEST(StatProductVersion, ComesFromTheVersionResource) {
  StatVersion version;
  ASSERT_TRUE(ReadProductVersion(nullptr, version));
  EXPECT_EQ(VersionText(version), "1.0.0.32");
  // A module without a version resource (the recording library) keeps the start values.
  HMODULE bare = LoadLibraryW(BesideTests(L"stattestlib.dll").c_str());
  ASSERT_NE(bare, nullptr);
  StatVersion none;
  EXPECT_FALSE(ReadProductVersion(bare, none));
  FreeLibrary(bare);
  EXPECT_EQ(VersionText(none), "1.0.0.1");
}

// HKCU "SOFTWARE\Orvanta" "UnionId", put back as it was afterwards.
class StatUnionId : public ::testing::TestWithParam<std::pair<int, int32_t>> {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Orvanta", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                              nullptr),
              ERROR_SUCCESS);
    DWORD size = sizeof(saved_);
    hadValue_ = RegQueryValueExW(key_, L"UnionId", nullptr, &savedType_, saved_, &size) == ERROR_SUCCESS;
    savedSize_ = size;
  }
  void TearDown() override {
    if (hadValue_) {
      RegSetValueExW(key_, L"UnionId", 0, savedType_, saved_, savedSize_);
    } else {
      RegDeleteValueW(key_, L"UnionId");
    }
    RegCloseKey(key_);
  }
  HKEY key_ = nullptr;
  bool hadValue_ = false;
  DWORD savedType_ = 0;
  BYTE saved_[64] = {};
  DWORD savedSize_ = 0;
};

constexpr int kAbsent = -1;
constexpr int kText = -2;

TEST_P(StatUnionId, FollowsTheRule) {
  const int stored = GetParam().first;
  if (stored == kAbsent) {
    RegDeleteValueW(key_, L"UnionId");
  } else if (stored == kText) {
    const wchar_t text[] = L"30000";
    RegSetValueExW(key_, L"UnionId", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
  } else {
    const DWORD value = static_cast<DWORD>(stored);
    RegSetValueExW(key_, L"UnionId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }
  EXPECT_EQ(ReadStatUnionId(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatUnionId,
                         ::testing::Values(std::make_pair(kAbsent, 29500), std::make_pair(kText, 29500),
                                           std::make_pair(0, 29500), std::make_pair(99, 29500),
                                           std::make_pair(100, 100), std::make_pair(29550, 29550),
                                           // compared unsigned: a "negative" id is large, and kept
                                           std::make_pair(static_cast<int>(0x80000000u), INT32_MIN)));

// The interactive run's three call sites, through the process's one module: the
// configuration on the calling thread before anything else, the two option reports on
// one worker thread with COM, in order, and the goodbye after that worker has ended.
struct OptionsCase {
  bool desktop, autoStartup;
  const char* first;
  const char* second;
};

class StatCallSites : public StatModuleTest, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(StatCallSites, ReportTheOptionsOnTheWorkerInOrder) {
  const OptionsCase& c = GetParam();
  Use(L"stattestlib.dll");
  HKEY key = nullptr;
  DWORD saved = 0, savedSize = sizeof(saved);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Orvanta", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const bool hadValue = RegQueryValueExW(key, L"UnionId", nullptr, nullptr, reinterpret_cast<BYTE*>(&saved),
                                         &savedSize) == ERROR_SUCCESS;
  ScopeGuard restore([&] {
    if (hadValue) {
      RegSetValueExW(key, L"UnionId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved), sizeof(saved));
    } else {
      RegDeleteValueW(key, L"UnionId");
    }
    RegCloseKey(key);
  });
  const DWORD unionId = 12345;
  RegSetValueExW(key, L"UnionId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&unionId), sizeof(unionId));

  StartInstallStatistics(50, L"stat.example");
  ReportInstallOptions(c.desktop, c.autoStartup);
  ASSERT_TRUE(Drain(*CSingleT<QVStatModule>::Instance()));
  StopInstallStatistics();

  const DWORD main = GetCurrentThreadId();
  const std::vector<Call> calls = Calls();
  const std::vector<std::string> expected = {"stat_appid 50", "stat_unionid 12345", "stat_version_ex 1 0 0 32",
                                             "stat_dispatch_addr stat.example 8700", "stat_init",
                                             std::string("stat_mutilaction [") + c.first + "] 1 256 sta",
                                             std::string("stat_mutilaction [") + c.second + "] 1 256 sta",
                                             "stat_offline alive=0", "stat_close 200 alive=0"};
  EXPECT_EQ(Texts(), expected);
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    const bool action = i == 5 || i == 6;
    EXPECT_EQ(calls[i].thread == main, !action) << calls[i].text;
  }
  EXPECT_EQ(calls[5].thread, calls[6].thread) << "both reports on the one worker";
  EXPECT_TRUE(CSingleT<QVStatModule>::Instance()->IsStopped());
  EXPECT_EQ(CSingleT<QVStatModule>::Instance().get(), CSingleT<QVStatModule>::Instance()->shared_from_this().get());
}

INSTANTIATE_TEST_SUITE_P(Cases, StatCallSites,
                         ::testing::Values(OptionsCase{false, false, "25104", "25106"},  // the shipped skin
                                           OptionsCase{true, false, "25103", "25106"},
                                           OptionsCase{false, true, "25104", "25105"}));

}  // namespace
