// The install transaction in a real installer: an update over an older version (or a
// fresh install) that ends before the commit point leaves the install folder as it was,
// and the trace and the log say what was rolled back; one that gets through commits and
// leaves no journal behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2esupport.h"
#include "foldersnapshot.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/textconv.h"

namespace {

const std::wstring kFixtures = ZUL_FILES_FIXTURES;

struct EndingCase {
  const char* name;
  bool olderVersion;   // the install folder holds an older version
  const char* ending;  // what ZULSE_OnInstall does after unpacking
  DWORD exitCode;
  const char* why;  // the reason the rollback line gives
};

const EndingCase kEndings[] = {
    {"script error after the payload", true, "error('after the payload')", 3, "a script error"},
    {"script error in a fresh install", false, "error('after the payload')", 3, "a script error"},
    {"os exit after the payload", true, "os.exit(0)", 0, "os.exit before the commit"},
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

// A file the test holds open as a reader may: without delete sharing, so that it can be
// neither deleted nor replaced until it is released (at the latest when this ends).
class CHeldFile {
 public:
  explicit CHeldFile(std::wstring path) : path_(std::move(path)) {}
  ~CHeldFile() { Release(); }
  CHeldFile(const CHeldFile&) = delete;
  CHeldFile& operator=(const CHeldFile&) = delete;

  void Hold() {
    if (!Held())
      handle_ = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (Held()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  const std::wstring path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class TransactionRun : public ::testing::Test {
 protected:
  // An older version: a file the payload replaces (read-only, as a product may ship
  // it), one it does not carry, a folder it writes into, and its registry values.
  void InstallOlderVersion() {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const wchar_t version[] = L"old";
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
    const DWORD one = 1;
    RegSetValueExW(key, L"Obsolete", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    CreateDirectoryW(links_.c_str(), nullptr);
    zultest::WriteOldFile(links_ + L"\\Old.lnk", "the old version's shortcut");
    CreateDirectoryW(app_.c_str(), nullptr);
    CreateDirectoryW((app_ + L"\\bin").c_str(), nullptr);
    zultest::WriteOldFile(app_ + L"\\bin\\program.dll", "old program", FILE_ATTRIBUTE_READONLY);
    zultest::WriteOldFile(app_ + L"\\old-only.txt", "only in the old version");
  }

  // An installer (of `engine`) that unpacks the payload in ZULSE_OnInstall (tracing
  // "unpacked <n>" for each file), deletes the file that only the old version has,
  // registers its undo step, writes the registry and the shortcuts (tracing a line after
  // each step; a step that fails ends the run), then runs `ending`.
  std::wstring BuildInstall(const std::string& ending, const wchar_t* engine = ZUL_ENGINE_EXE) {
    const std::string script = e2e::RecordingScript(
        folder_.File(L"report.txt"),
        "local function must(done) if not done then os.exit(0) end end\n"
        "function ZULSE_OnInstall()\n"
        "  must(Lua_CreateDirectory(global_install_path))\n"
        "  Lua_Logout('folder made')\n"
        "  local count = 0\n"
        "  local unpacked = Lua_UnCompress7z('App.7z', global_install_path, false, function()\n"
        "    count = count + 1\n"
        "    Lua_Logout('unpacked ' .. count)\n"
        "  end)\n"
        "  Report('unpacked', tostring(unpacked))\n"
        "  if not unpacked then os.exit(0) end\n"
        "  Lua_Logout('unpack returned')\n"
        "  must(Lua_DeleteFileEx(global_install_path .. '\\\\old-only.txt'))\n"
        "  Lua_Logout('old file deleted')\n"
        "  must(Lua_AddUndoStep('%windir%\\\\system32\\\\cmd.exe', '/c echo undone>> \"' .. " +
            e2e::LuaPath(undone_) + " .. '\"'))\n"
        "  Lua_Logout('undo step added')\n"
        "  local key = " + e2e::LuaPath(key_) + "\n"
        "  must(Lua_RegAdd('HKCU', key, 'Version', 'REG_SZ', 'new', true))\n"
        "  Lua_Logout('version written')\n"
        "  must(Lua_RegAdd('HKCU', key, 'Added', 'REG_DWORD', 7, true))\n"
        "  Lua_Logout('value added')\n"
        "  must(Lua_RegDel('HKCU', key, 'Obsolete'))\n"
        "  Lua_Logout('value deleted')\n"
        "  must(Lua_RegAdd('HKCU', key .. '\\\\Fresh\\\\Deeper', 'x', 'REG_SZ', 'y', true))\n"
        "  Lua_Logout('registry written')\n"
        "  local links = " + e2e::LuaPath(links_) + "\n"
        "  local program = global_install_path .. '\\\\bin\\\\program.dll'\n"
        "  must(Lua_CreateShortcut(program, links .. '\\\\Menu\\\\Product.lnk'))\n"
        "  Lua_Logout('new shortcut written')\n"
        "  must(Lua_CreateShortcut(program, links .. '\\\\Old.lnk'))\n"
        "  Lua_Logout('shortcuts written')\n" +
            ending + "\nend\n");
    return BuildWith(script, {e2e::PayloadOf(kFixtures + L"\\bcj_lzma2.7z")}, engine);
  }

  std::wstring BuildWith(const std::string& script, std::vector<PackedResource> resources,
                         const wchar_t* engine = ZUL_ENGINE_EXE) {
    return e2e::BuildTestInstaller(folder_, e2e::ConfigScript(app_), script, std::move(resources), engine);
  }

  zultest::TracedRun RunInstall(const std::string& ending) {
    return e2e::RunInstaller(BuildInstall(ending), L"/InstallSlience true");
  }

  // The install folder, the shortcuts' folder and the product's registry key.
  zultest::FolderSnapshot MachineState() const {
    zultest::FolderSnapshot state = zultest::SnapshotRegistry(HKEY_CURRENT_USER, key_);
    for (const auto& entry : zultest::SnapshotFolder(app_)) state[L"app\\" + entry.first] = entry.second;
    for (const auto& entry : zultest::SnapshotFolder(links_)) state[L"links\\" + entry.first] = entry.second;
    state[L"app folder"] = GetFileAttributesW(app_.c_str()) == INVALID_FILE_ATTRIBUTES ? "absent" : "present";
    state[L"links folder"] = GetFileAttributesW(links_.c_str()) == INVALID_FILE_ATTRIBUTES ? "absent" : "present";
    return state;
  }

  // A run that installed the new version completely and committed it.
  void ExpectNewVersion(const zultest::TracedRun& run) const {
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(zultest::ReadFileText(app_ + L"\\bin\\program.dll"),
              zultest::ReadFileText(kFixtures + L"\\reference\\bin\\program.dll"));
    EXPECT_EQ(GetFileAttributesW((app_ + L"\\old-only.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    const zultest::FolderSnapshot registry = zultest::SnapshotRegistry(HKEY_CURRENT_USER, key_);
    EXPECT_EQ(registry.count(key_ + L"|Obsolete"), 0u);
    EXPECT_EQ(registry.count(key_ + L"\\Fresh\\Deeper|x"), 1u);
    EXPECT_NE(zultest::ReadFileText(links_ + L"\\Old.lnk"), "the old version's shortcut");
    EXPECT_NE(GetFileAttributesW((links_ + L"\\Menu\\Product.lnk").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(RollbackLines(run).empty());
    EXPECT_TRUE(e2e::ContainsInOrder(e2e::EngineTrace(run), {"qk Install transaction: committed.\r\n"}));
  }

  static std::vector<std::string> RollbackLines(const zultest::TracedRun& run) {
    std::vector<std::string> lines;
    for (const std::string& line : run.traceLines)
      if (line.find("Rolled back: ") != std::string::npos) lines.push_back(line);
    return lines;
  }

  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str());
  }

  zultest::CTempFolder folder_{L"e2e_transaction"};
  // The product's key, one of this folder's own.
  const std::wstring key_ = L"Software\\ZulTransactionE2E_" + folder_.Path().substr(folder_.Path().rfind(L'\\') + 1);
  const std::wstring app_ = folder_.File(L"app");
  const std::wstring home_ = app_ + L".zultransaction";
  const std::wstring links_ = folder_.File(L"Links");
  // The script's undo step appends to this file.
  const std::wstring undone_ = folder_.File(L"undone.txt");
};

class TransactionEnding : public TransactionRun, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(TransactionEnding, EndBeforeTheCommitRollsBack) {
  const EndingCase& c = GetParam();
  if (c.olderVersion) InstallOlderVersion();
  const zultest::FolderSnapshot before = MachineState();

  const zultest::TracedRun run = RunInstall(c.ending);

  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_EQ(e2e::ReportLines(folder_.File(L"report.txt")).back(), "unpacked true");
  EXPECT_EQ(MachineState(), before);
  EXPECT_EQ(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(zultest::ReadFileText(undone_), "undone\r\n");
  // In an update: the replaced file, the deleted one, the two values and the replaced
  // shortcut put back; in a fresh install the product's key is new and goes whole.
  const std::string restored = c.olderVersion ? "5 restored" : "0 restored";
  const std::vector<std::string> lines = RollbackLines(run);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(restored + ", 0 not undone, 1 undo steps run (" + c.why + ")"), std::string::npos)
      << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, TransactionEnding, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<EndingCase>& info) {
                           return e2e::TestName(info.param.name);
                         });

TEST_F(TransactionRun, InstallThatGetsThroughCommits) {
  InstallOlderVersion();
  const zultest::TracedRun run = RunInstall("");
  ExpectNewVersion(run);
  EXPECT_EQ(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(undone_.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The shell reads a shortcut just saved (Wine's menu builder is started for every link,
// Explorer reads new Start menu entries) and holds it open for that moment. Here the
// test holds the update's new shortcut from its saving until the rollback finds it in
// use: the rollback tries it again and removes it, and the update's script error leaves
// the old version.
TEST_F(TransactionRun, ShortcutReadByTheShellWhileRolledBackIsRemoved) {
  InstallOlderVersion();
  const zultest::FolderSnapshot before = MachineState();
  CHeldFile link(links_ + L"\\Menu\\Product.lnk");
  bool foundInUse = false;
  zultest::TraceOptions options;
  options.answerBoxesWith = IDOK;
  options.onTrace = [&](const std::string& line) {
    if (line.find("qk new shortcut written") != std::string::npos) {
      link.Hold();
    } else if (link.Held() && line.find(" is in use (error 32), removal tried again.") != std::string::npos) {
      foundInUse = true;
      link.Release();
    }
  };

  const zultest::TracedRun run = e2e::RunInstallerWithTemp(BuildInstall("error('after the shortcuts')"),
                                                            L"/InstallSlience true", folder_.Path(), options);

  EXPECT_EQ(run.exitCode, 3u);
  EXPECT_TRUE(foundInUse);
  EXPECT_EQ(MachineState(), before);
  EXPECT_EQ(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES);
  const std::vector<std::string> lines = RollbackLines(run);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(", 0 not undone, 1 undo steps run (a script error)"), std::string::npos) << lines[0];
}

// A file of the older version held open without delete sharing cannot be moved aside:
// the unpack fails part-way, the script ends the run, and every file written before it
// is undone.
TEST_F(TransactionRun, UpdateFailingMidUnpackLeavesTheOldVersion) {
  InstallOlderVersion();
  CreateDirectoryW((app_ + L"\\中文目录").c_str(), nullptr);
  zultest::WriteOldFile(app_ + L"\\中文目录\\中文文件.txt", "held");
  const zultest::FolderSnapshot before = MachineState();
  CHeldFile held(app_ + L"\\中文目录\\中文文件.txt");
  held.Hold();
  ASSERT_TRUE(held.Held());

  const zultest::TracedRun run = RunInstall("");

  EXPECT_EQ(run.exitCode, 0u);  // the script's own os.exit(0)
  EXPECT_EQ(e2e::ReportLines(folder_.File(L"report.txt")).back(), "unpacked false");
  EXPECT_EQ(MachineState(), before);
  EXPECT_EQ(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES);
  const std::vector<std::string> lines = RollbackLines(run);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("0 not undone (os.exit before the commit)"), std::string::npos) << lines[0];
}

// The index of the first trace line that holds `text`; the number of lines when none does.
size_t LineWith(const zultest::TracedRun& run, const std::string& text) {
  return std::find_if(run.traceLines.begin(), run.traceLines.end(),
                      [&text](const std::string& line) { return line.find(text) != std::string::npos; }) -
         run.traceLines.begin();
}

// Removes the folder and everything in it, read-only files too.
void RemoveTreeOnce(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring path = folder + L"\\" + entry.cFileName;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0) RemoveTreeOnce(path);
        continue;
      }
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

// A committed run's shortcuts are read by the shell after the installer has ended (Wine
// starts its menu builder on each saved link; Explorer reads new Start menu entries),
// and a file it holds cannot be deleted for that moment: the removal is tried again
// until the folder is gone, for some seconds at most. True when it is gone.
bool RemoveTree(const std::wstring& folder) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    RemoveTreeOnce(folder);
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    Sleep(50);
  }
  return false;
}

// The entries that differ, one a line; empty when none does.
std::string Differences(const zultest::FolderSnapshot& now, const zultest::FolderSnapshot& expected) {
  std::string text;
  for (const auto& entry : now) {
    const auto other = expected.find(entry.first);
    if (other == expected.end() || other->second != entry.second)
      text += WideToUtf8(entry.first) + ": " + entry.second.substr(0, 120) + "\n";
  }
  for (const auto& entry : expected)
    if (now.count(entry.first) == 0) text += WideToUtf8(entry.first) + ": gone\n";
  return text;
}

const DWORD kRefusedExitCode = 7;

// What keeps the journal from being begun beside the install folder.
enum class Blocker {
  kFileInTheWay,  // a file where the transaction's folder would be
  kHeldJournal,   // a journal whose owner still runs (held open as its owner holds it)
};

struct RefusalCase {
  const char* name;
  bool olderVersion;
  Blocker blocker;
  DWORD error;  // the Win32 error the refusal names
};

const RefusalCase kRefusals[] = {
    {"update with a file in the way", true, Blocker::kFileInTheWay, ERROR_PATH_NOT_FOUND},
    {"fresh install with a file in the way", false, Blocker::kFileInTheWay, ERROR_PATH_NOT_FOUND},
    {"update with a journal held by another installer", true, Blocker::kHeldJournal, ERROR_SHARING_VIOLATION},
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class TransactionRefused : public TransactionRun, public ::testing::WithParamInterface<RefusalCase> {};

// An install whose journal cannot be begun is never run unprotected: the silent run
// changes nothing, shows no box, says why and ends with 7. Once the way is clear, the
// next run installs (a held journal's owner gone: recovered first).
TEST_P(TransactionRefused, SilentRunChangesNothingAndEndsWith7) {
  const RefusalCase& c = GetParam();
  if (c.olderVersion) InstallOlderVersion();
  HANDLE held = INVALID_HANDLE_VALUE;
  if (c.blocker == Blocker::kFileInTheWay) {
    zultest::WriteOldFile(home_, "a file of the user's");
  } else {
    ASSERT_TRUE(CreateDirectoryW(home_.c_str(), nullptr));
    held = CreateFileW((home_ + L"\\journal").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const char owner[] = "ZULTXN 1 4242 01dc000000000000\n";
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(held, owner, sizeof owner - 1, &written, nullptr));
  }
  ScopeGuard release([&held] {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
  });
  const zultest::FolderSnapshot before = MachineState();
  const zultest::FolderSnapshot homeBefore = zultest::SnapshotFolder(home_);

  const zultest::TracedRun run = e2e::RunInstallerWithTemp(BuildInstall(""), L"/InstallSlience true", folder_.Path());

  EXPECT_EQ(run.exitCode, kRefusedExitCode);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_EQ(Differences(MachineState(), before), "");
  EXPECT_EQ(zultest::SnapshotFolder(home_), homeBefore);
  EXPECT_EQ(e2e::EventsRun(folder_.File(L"report.txt")), std::vector<std::string>{"ZULSE_BeforeInit"})
      << "no install event ran";
  const std::string refusal = "The install is refused: its transaction cannot be begun in " + WideToUtf8(home_);
  const std::string cause = c.blocker == Blocker::kFileInTheWay ? "(the journal cannot be written, error "
                                                                 : "(another installer holds its journal, error ";
  const std::string expected = refusal + " " + cause + std::to_string(c.error) + "); nothing was changed.";
  EXPECT_LT(LineWith(run, expected), run.traceLines.size()) << expected;
  EXPECT_NE(e2e::TodaysLog(folder_.Path()).find(expected), std::string::npos) << expected;
  EXPECT_EQ(LineWith(run, "The install runs without a transaction"), run.traceLines.size());

  if (c.blocker == Blocker::kFileInTheWay) {
    ASSERT_TRUE(DeleteFileW(home_.c_str()));
  } else {
    release.Dismiss();
    CloseHandle(held);
  }
  const zultest::TracedRun further = e2e::RunInstallerWithTemp(BuildInstall(""), L"/InstallSlience true", folder_.Path());
  EXPECT_EQ(further.exitCode, 0u);
  EXPECT_LT(LineWith(further, "Install transaction: committed."), further.traceLines.size());
  EXPECT_EQ(zultest::ReadFileText(app_ + L"\\bin\\program.dll"),
            zultest::ReadFileText(kFixtures + L"\\reference\\bin\\program.dll"));
  // The journal its owner left behind is recovered first.
  EXPECT_EQ(LineWith(further, "(recovered an install that ended before its commit)") < further.traceLines.size(),
            c.blocker == Blocker::kHeldJournal);
  EXPECT_EQ(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES);
}

INSTANTIATE_TEST_SUITE_P(Blockers, TransactionRefused, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return e2e::TestName(info.param.name);
                         });

struct FaultLoopCase {
  const char* name;
  bool olderVersion;
};

void PrintTo(const FaultLoopCase& c, std::ostream* out) { *out << c.name; }

// The machine's list of files to delete at the next restart, put back as it was when the
// object ends: every run of an installer adds its log to it, and a fault loop makes
// hundreds of runs.
class CSavedRestartQueue {
 public:
  CSavedRestartQueue() {
    DWORD bytes = 0;
    saved_ = RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &bytes) ==
             ERROR_SUCCESS;
    data_.resize(bytes);
    if (saved_ && RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr, data_.data(),
                               &bytes) != ERROR_SUCCESS)
      saved_ = false;
  }
  ~CSavedRestartQueue() {
    if (saved_) {
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, kValue, REG_MULTI_SZ, data_.data(), static_cast<DWORD>(data_.size()));
    } else {
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, kValue);
    }
  }
  CSavedRestartQueue(const CSavedRestartQueue&) = delete;
  CSavedRestartQueue& operator=(const CSavedRestartQueue&) = delete;

 private:
  static constexpr const wchar_t* kKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  static constexpr const wchar_t* kValue = L"PendingFileRenameOperations";
  bool saved_ = false;
  std::vector<BYTE> data_;
};

class TransactionFaultLoop : public TransactionRun, public ::testing::WithParamInterface<FaultLoopCase> {
 protected:
  const CSavedRestartQueue restartQueue_;

  // The machine as it was before the first run.
  void Prepare() {
    ASSERT_TRUE(RemoveTree(home_));
    ASSERT_TRUE(RemoveTree(app_));
    ASSERT_TRUE(RemoveTree(links_)) << "a shortcut of the previous run is still held";
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str());
    if (GetParam().olderVersion) InstallOlderVersion();
  }
};

// The real installer, built on the engine with the fault switch: the N-th side-effecting
// system call of the run fails, for every N from the first until a run makes fewer
// calls than N. Each run ends all or nothing: rolled back to the machine as it was,
// committed with the new version complete (a failure the run gets over, such as a log
// write), or refused with exit code 7 when the journal itself cannot be made, the
// machine untouched. No run goes on without a transaction.
TEST_P(TransactionFaultLoop, EveryFailedCallOfTheRunLeavesAllOrNothing) {
  const std::wstring exe = BuildInstall("", ZUL_FAULTY_ENGINE_EXE);
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const zultest::FolderSnapshot before = MachineState();
  ScopeGuard noFaults([] { SetEnvironmentVariableW(L"ZUL_FAIL_CALL", nullptr); });
  int rolledBack = 0;
  int refused = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    SetEnvironmentVariableW(L"ZUL_FAIL_CALL", std::to_wstring(n).c_str());
    const zultest::TracedRun run = e2e::RunInstallerWithTemp(exe, L"/InstallSlience true", folder_.Path());
    ASSERT_FALSE(run.timedOut);
    const size_t fault = LineWith(run, "zulfault: call ");
    const bool hit = fault < run.traceLines.size();
    ASSERT_EQ(LineWith(run, "The install runs without a transaction"), run.traceLines.size());
    if (run.exitCode == kRefusedExitCode) {
      ASSERT_TRUE(hit);
      ASSERT_LT(fault + 1, run.traceLines.size());
      EXPECT_NE(run.traceLines[fault + 1].find("qk Install transaction: "), std::string::npos)
          << "the failed call was the journal's: " << run.traceLines[fault + 1];
      EXPECT_LT(LineWith(run, "qk The install is refused: its transaction cannot be begun in "), run.traceLines.size());
      ASSERT_EQ(Differences(MachineState(), before), "");
      ASSERT_EQ(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES);
      ++refused;
    } else if (LineWith(run, "Install transaction: committed.") < run.traceLines.size()) {
      ExpectNewVersion(run);
      // A backup whose deletion failed waits for the restart; a journal marked committed
      // that could not be deleted, for the next start (which finishes the commit).
      for (const auto& entry : zultest::SnapshotFolder(home_))
        if (entry.second != "attributes 16" && entry.first != L"journal")
          EXPECT_TRUE(e2e::IsDeletionPending(home_ + L"\\" + entry.first)) << WideToUtf8(entry.first);
      if (!hit) break;
      ASSERT_NO_FATAL_FAILURE(Prepare());
      ASSERT_EQ(Differences(MachineState(), before), "") << "the machine made again as before the first run";
    } else {
      ASSERT_TRUE(hit) << "only a failure ends the run before its commit";
      // What failed and what the rollback said, for a run that left something behind.
      std::string said = run.traceLines[fault];
      for (const std::string& line : RollbackLines(run)) said += line;
      ASSERT_EQ(Differences(MachineState(), before), "") << said;
      ASSERT_EQ(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES) << said;
      ++rolledBack;
    }
    ASSERT_LT(n, 1000);
  }
  // The failures reached the steps of the install: it makes far more calls than it has
  // steps, and the journal's making only a few.
  EXPECT_GT(rolledBack, 20);
  EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Installs, TransactionFaultLoop,
                         ::testing::Values(FaultLoopCase{"update", true}, FaultLoopCase{"fresh install", false}),
                         [](const ::testing::TestParamInfo<FaultLoopCase>& info) {
                           return e2e::TestName(info.param.name);
                         });

// A rollback step that fails is not forgotten. The update's script error is rolled back
// while the test holds the new program.dll open without delete sharing: it cannot be
// removed, so the old one cannot be put back. The journal keeps that step (the script's
// undo step, which ran, is not kept); the next start tries it first and, while it still
// fails, refuses with exit code 7 (started with its window: a box before the window)
// and changes nothing; once the file is free the next
// start puts the old version back, and a further run installs the new one.
TEST_F(TransactionRun, RollbackStepThatFailsIsRetriedByTheNextStart) {
  InstallOlderVersion();
  const zultest::FolderSnapshot before = MachineState();
  const std::wstring program = app_ + L"\\bin\\program.dll";
  CHeldFile held(program);
  zultest::TraceOptions options;
  options.answerBoxesWith = IDOK;  // the script error's box
  // The installer waits while the debugger hears its line: the file is opened there.
  options.onTrace = [&](const std::string& line) {
    if (line.find("qk shortcuts written") != std::string::npos) held.Hold();
  };
  const zultest::TracedRun failed = e2e::RunInstallerWithTemp(BuildInstall("error('after the payload')"),
                                                              L"/InstallSlience true", folder_.Path(), options);
  ASSERT_TRUE(held.Held());
  EXPECT_EQ(failed.exitCode, 3u);
  const std::string step = "cannot remove the new " + WideToUtf8(program) + " (error 32)";
  const std::vector<std::string> lines = RollbackLines(failed);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" 1 not undone, 1 undo steps run; " + step + " (a script error)"), std::string::npos)
      << lines[0];
  EXPECT_NE(GetFileAttributesW((home_ + L"\\journal").c_str()), INVALID_FILE_ATTRIBUTES) << "the journal stays";
  EXPECT_NE(e2e::TodaysLog(folder_.Path()).find("keeps 1 steps not undone, for the next start"), std::string::npos);
  const zultest::FolderSnapshot atFailure = MachineState();
  const zultest::FolderSnapshot homeAtFailure = zultest::SnapshotFolder(home_);

  // Still held: the step fails again, the install is refused before anything is done.
  const std::wstring update = BuildInstall("");
  const zultest::TracedRun refused = e2e::RunInstallerWithTemp(update, L"/InstallSlience true", folder_.Path());
  EXPECT_EQ(refused.exitCode, 7u);
  EXPECT_TRUE(refused.boxes.empty());
  EXPECT_EQ(Differences(MachineState(), atFailure), "");
  const std::string retried = "retrying what an earlier rollback could not undo: put back " + WideToUtf8(program);
  EXPECT_LT(LineWith(refused, retried), refused.traceLines.size()) << retried;
  const std::string refusal = "The install is refused: the journal in " + WideToUtf8(home_) +
                              " keeps steps not undone (first: " + step + "); nothing was changed.";
  EXPECT_LT(LineWith(refused, refusal), refused.traceLines.size()) << refusal;
  EXPECT_EQ(LineWith(refused, "Install transaction: begun"), refused.traceLines.size());
  EXPECT_EQ(zultest::SnapshotFolder(home_).size(), homeAtFailure.size());
  EXPECT_EQ(zultest::ReadFileText(undone_), "undone\r\n") << "the script's undo step is not run again";
  // Started with its window, the installer says so in a box before the window.
  const zultest::TracedRun shown = e2e::RunInstallerWithTemp(update, L"", folder_.Path());
  EXPECT_EQ(shown.exitCode, 7u);
  ASSERT_EQ(shown.boxes.size(), 1u);
  EXPECT_EQ(shown.boxes[0].text,
            L"安装无法安全进行：安装位置正被另一个安装程序使用、无法记录安装步骤，或上次撤销安装时有步骤未能完成。"
            L"安装已停止，未更改任何文件，请关闭正在使用该位置的程序后重新运行安装程序。\r\n\r\n错误码：32");
  EXPECT_EQ(Differences(MachineState(), atFailure), "");

  // Free: the next start puts the old version back first.
  held.Release();
  const std::wstring next = BuildWith(
      e2e::RecordingScript(folder_.File(L"report.txt"),
                           "function ZULSE_BeforeInstall() Lua_Logout('before install') os.exit(0) end\n"),
      {});
  const zultest::TracedRun recovered = e2e::RunInstallerWithTemp(next, L"/InstallSlience true", folder_.Path());
  EXPECT_EQ(recovered.exitCode, 0u);
  const size_t putBack = LineWith(recovered, "0 not undone (retried what an earlier rollback could not undo)");
  EXPECT_LT(putBack, LineWith(recovered, "qk before install"));
  EXPECT_EQ(Differences(MachineState(), before), "");
  EXPECT_EQ(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES);

  ExpectNewVersion(e2e::RunInstallerWithTemp(update, L"/InstallSlience true", folder_.Path()));
}

// What a kill leaves for the next start.
enum class Left {
  kJournal,     // an unfinished journal: the next start rolls it back
  kRolledBack,  // the run's own rollback had finished: nothing to recover
  kCommitMark,  // a commit under way: the next start finishes it, the new version stays
  kCommitted,   // nothing to recover, the new version stays
};

struct KillCase {
  const char* name;
  const char* ending;  // what ZULSE_OnInstall does after its steps
  const char* at;      // the kill comes at the first trace line that holds this
  Left left;
  // When set, the first start after the kill is killed too, at this line of its
  // recovery; the start after it recovers.
  const char* recoveryKilledAt = nullptr;
};

const char kScriptError[] = "error('after the payload')";

// Before and after each step of the update, in the middle of the unpacking, in the
// rollback of a run that fails, in a recovery, and in the commit.
const KillCase kKills[] = {
    {"transaction begun", "", "Install transaction: begun", Left::kJournal},
    {"install folder made", "", "qk folder made", Left::kJournal},
    {"unpack started", "", "UnCompress App.7z to", Left::kJournal},
    {"first file written", "", "qk unpacked 1", Left::kJournal},
    {"second file written", "", "qk unpacked 2", Left::kJournal},
    {"fourth file written", "", "qk unpacked 4", Left::kJournal},
    {"sixth file written", "", "qk unpacked 6", Left::kJournal},
    {"last file written", "", "qk unpacked 7", Left::kJournal},
    {"unpack returned", "", "qk unpack returned", Left::kJournal},
    {"old file deleted", "", "qk old file deleted", Left::kJournal},
    {"undo step added", "", "qk undo step added", Left::kJournal},
    {"registry value replaced", "", "qk version written", Left::kJournal},
    {"registry value added", "", "qk value added", Left::kJournal},
    {"registry value deleted", "", "qk value deleted", Left::kJournal},
    {"registry key made", "", "qk registry written", Left::kJournal},
    {"new shortcut written", "", "qk new shortcut written", Left::kJournal},
    {"shortcut replaced", "", "qk shortcuts written", Left::kJournal},
    {"configuration backup run", "", "[AiConfigBackup] skipped", Left::kJournal},
    {"rollback of a script error in its undo step", kScriptError, "running the undo step", Left::kJournal},
    {"rollback of os exit in its undo step", "os.exit(0)", "running the undo step", Left::kJournal},
    {"rollback of a script error finished", kScriptError, "Rolled back: ", Left::kRolledBack},
    {"recovery killed in its undo step", "", "qk shortcuts written", Left::kJournal, "running the undo step"},
    {"recovery killed after unpacking", "", "qk unpack returned", Left::kJournal, "Install transaction: recovering"},
    {"commit marked", "", "Install transaction: commit marked", Left::kCommitMark},
    {"after the commit", "", "Install transaction: committed", Left::kCommitted},
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }


class TransactionKill : public TransactionRun, public ::testing::WithParamInterface<KillCase> {
 protected:
  zultest::TracedRun RunKilledAt(const std::wstring& exe, const char* at) {
    zultest::TraceOptions options;
    options.endWhen = [at](const std::string& line) { return line.find(at) != std::string::npos; };
    return e2e::RunInstallerWithTemp(exe, L"/InstallSlience true", folder_.Path(), options);
  }
};

// The installer is ended from outside at a point of the update; the next installer that
// starts (this one ends itself in ZULSE_BeforeInstall) first finishes what was left: the
// old version back, or a commit under way finished. A further run installs the new
// version completely.
TEST_P(TransactionKill, NextStartRecoversAndAFurtherRunUpdates) {
  const KillCase& c = GetParam();
  InstallOlderVersion();
  const zultest::FolderSnapshot before = MachineState();
  const std::wstring update = BuildInstall("");
  const std::wstring killedUpdate = *c.ending ? BuildInstall(c.ending) : update;
  const zultest::TracedRun killed = RunKilledAt(killedUpdate, c.at);
  ASSERT_EQ(killed.exitCode, zultest::kKilledExitCode);
  const zultest::FolderSnapshot atKill = MachineState();
  const bool journalLeft = c.left == Left::kJournal || c.left == Left::kCommitMark;
  EXPECT_EQ(GetFileAttributesW(home_.c_str()) != INVALID_FILE_ATTRIBUTES, journalLeft);

  const std::wstring next = BuildWith(
      e2e::RecordingScript(folder_.File(L"report.txt"),
                           "function ZULSE_BeforeInstall() Lua_Logout('before install') os.exit(0) end\n"),
      {});
  if (c.recoveryKilledAt) {
    ASSERT_EQ(RunKilledAt(next, c.recoveryKilledAt).exitCode, zultest::kKilledExitCode);
    ASSERT_NE(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES) << "the recovery's journal is left";
  }
  const zultest::TracedRun recovered = e2e::RunInstallerWithTemp(next, L"/InstallSlience true", folder_.Path());
  EXPECT_EQ(recovered.exitCode, 0u);
  const bool newVersionStays = c.left == Left::kCommitMark || c.left == Left::kCommitted;
  EXPECT_EQ(MachineState(), newVersionStays ? atKill : before);
  EXPECT_EQ(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES);

  const size_t installStarts = LineWith(recovered, "qk before install");
  EXPECT_LT(installStarts, recovered.traceLines.size());
  const size_t rolledBack = LineWith(recovered, "(recovered an install that ended before its commit)");
  const size_t commitFinished = LineWith(recovered, "Install transaction: finished the commit of an earlier run");
  if (c.left == Left::kJournal) {
    EXPECT_LT(rolledBack, installStarts) << "the recovery comes first";
    const std::string log = zultest::ReadFileText(folder_.File(zultest::TodaysLogName()));
    EXPECT_NE(log.find("(recovered an install that ended before its commit)"), std::string::npos);
  } else {
    EXPECT_EQ(rolledBack, recovered.traceLines.size());
  }
  if (c.left == Left::kCommitMark) {
    EXPECT_LT(commitFinished, installStarts) << "the recovery comes first";
  } else {
    EXPECT_EQ(commitFinished, recovered.traceLines.size());
  }

  ExpectNewVersion(e2e::RunInstallerWithTemp(update, L"/InstallSlience true", folder_.Path()));
  EXPECT_EQ(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES);
}

INSTANTIATE_TEST_SUITE_P(Points, TransactionKill, ::testing::ValuesIn(kKills),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                           return e2e::TestName(info.param.name);
                         });

}  // namespace
