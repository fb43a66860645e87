// The install transaction in a real installer: an update over an older version (or a
// fresh install) that ends before the commit point leaves the install folder as it was,
// and the trace and the log say what was rolled back; one that gets through commits and
// leaves no journal behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "e2esupport.h"
#include "foldersnapshot.h"
#include "qvbase/base/scopeguard.h"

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

  // An installer that unpacks the payload in ZULSE_OnInstall (tracing "unpacked <n>"
  // for each file), deletes the file that only the old version has, then runs `ending`.
  std::wstring BuildInstall(const std::string& ending) {
    const std::string script = e2e::RecordingScript(
        folder_.File(L"report.txt"),
        "function ZULSE_OnInstall()\n"
        "  Lua_CreateDirectory(global_install_path)\n"
        "  local count = 0\n"
        "  local unpacked = Lua_UnCompress7z('App.7z', global_install_path, false, function()\n"
        "    count = count + 1\n"
        "    Lua_Logout('unpacked ' .. count)\n"
        "  end)\n"
        "  Report('unpacked', tostring(unpacked))\n"
        "  if not unpacked then os.exit(0) end\n"
        "  Lua_DeleteFile(global_install_path .. '\\\\old-only.txt')\n"
        "  Lua_Logout('old file deleted')\n"
        "  local key = " + e2e::LuaPath(key_) + "\n"
        "  Lua_RegAdd('HKCU', key, 'Version', 'REG_SZ', 'new', true)\n"
        "  Lua_RegAdd('HKCU', key, 'Added', 'REG_DWORD', 7, true)\n"
        "  Lua_RegDel('HKCU', key, 'Obsolete')\n"
        "  Lua_RegAdd('HKCU', key .. '\\\\Fresh\\\\Deeper', 'x', 'REG_SZ', 'y', true)\n"
        "  Lua_Logout('registry written')\n"
        "  local links = " + e2e::LuaPath(links_) + "\n"
        "  local program = global_install_path .. '\\\\bin\\\\program.dll'\n"
        "  Lua_CreateShortcut(program, links .. '\\\\Menu\\\\Product.lnk')\n"
        "  Lua_CreateShortcut(program, links .. '\\\\Old.lnk')\n"
        "  Lua_AddUndoStep('%windir%\\\\system32\\\\cmd.exe', '/c echo undone>> \"' .. " +
            e2e::LuaPath(undone_) + " .. '\"')\n"
        "  Lua_Logout('shortcuts written')\n" +
            ending + "\nend\n");
    return BuildWith(script, {e2e::PayloadOf(kFixtures + L"\\bcj_lzma2.7z")});
  }

  std::wstring BuildWith(const std::string& script, std::vector<PackedResource> resources) {
    return e2e::BuildTestInstaller(folder_, e2e::ConfigScript(app_), script, std::move(resources));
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
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(zultest::ReadFileText(app_ + L"\\bin\\program.dll"),
            zultest::ReadFileText(kFixtures + L"\\reference\\bin\\program.dll"));
  EXPECT_EQ(GetFileAttributesW((app_ + L"\\old-only.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  const zultest::FolderSnapshot registry = zultest::SnapshotRegistry(HKEY_CURRENT_USER, key_);
  EXPECT_EQ(registry.count(key_ + L"|Obsolete"), 0u);
  EXPECT_EQ(registry.count(key_ + L"\\Fresh\\Deeper|x"), 1u);
  EXPECT_NE(zultest::ReadFileText(links_ + L"\\Old.lnk"), "the old version's shortcut");
  EXPECT_NE(GetFileAttributesW((links_ + L"\\Menu\\Product.lnk").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(undone_.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(RollbackLines(run).empty());
  EXPECT_TRUE(e2e::ContainsInOrder(e2e::EngineTrace(run), {"qk Install transaction: committed.\r\n"}));
}

// A file of the older version held open without delete sharing cannot be moved aside:
// the unpack fails part-way, the script ends the run, and every file written before it
// is undone.
TEST_F(TransactionRun, UpdateFailingMidUnpackLeavesTheOldVersion) {
  InstallOlderVersion();
  CreateDirectoryW((app_ + L"\\中文目录").c_str(), nullptr);
  zultest::WriteOldFile(app_ + L"\\中文目录\\中文文件.txt", "held");
  const zultest::FolderSnapshot before = MachineState();
  HANDLE held = CreateFileW((app_ + L"\\中文目录\\中文文件.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ScopeGuard close([held] { CloseHandle(held); });

  const zultest::TracedRun run = RunInstall("");

  EXPECT_EQ(run.exitCode, 0u);  // the script's own os.exit(0)
  EXPECT_EQ(e2e::ReportLines(folder_.File(L"report.txt")).back(), "unpacked false");
  EXPECT_EQ(MachineState(), before);
  EXPECT_EQ(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES);
  const std::vector<std::string> lines = RollbackLines(run);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("0 not undone (os.exit before the commit)"), std::string::npos) << lines[0];
}

// Where a kill comes: the first trace line that holds `at`.
struct KillCase {
  const char* name;
  const char* at;
  bool committed;  // the kill comes after the commit: the new version stays
};

const KillCase kKills[] = {
    {"transaction begun", "Install transaction: begun", false},
    {"unpack started", "UnCompress App.7z to", false},
    {"first file written", "qk unpacked 1", false},
    {"third file written", "qk unpacked 3", false},
    {"last file written", "qk unpacked 7", false},
    {"old file deleted", "qk old file deleted", false},
    {"registry written", "qk registry written", false},
    {"shortcuts written", "qk shortcuts written", false},
    {"configuration backup run", "[AiConfigBackup] skipped", false},
    {"after the commit", "Install transaction: committed", true},
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class TransactionKill : public TransactionRun, public ::testing::WithParamInterface<KillCase> {};

// The installer is ended from outside at a point of the update; the next installer that
// starts (this one ends itself in ZULSE_BeforeInstall) first rolls back what was left.
TEST_P(TransactionKill, NextStartRecoversTheOldVersion) {
  const KillCase& c = GetParam();
  InstallOlderVersion();
  const zultest::FolderSnapshot before = MachineState();
  zultest::TraceOptions options;
  options.endWhen = [&c](const std::string& line) { return line.find(c.at) != std::string::npos; };
  const zultest::TracedRun killed =
      e2e::RunInstallerWithTemp(BuildInstall(""), L"/InstallSlience true", folder_.Path(), options);
  ASSERT_EQ(killed.exitCode, zultest::kKilledExitCode);
  const zultest::FolderSnapshot atKill = MachineState();
  EXPECT_EQ(GetFileAttributesW(home_.c_str()) != INVALID_FILE_ATTRIBUTES, !c.committed);

  const std::wstring next = BuildWith(e2e::RecordingScript(folder_.File(L"report.txt"),
                                                           "function ZULSE_BeforeInstall() os.exit(0) end\n"),
                                      {});
  const zultest::TracedRun recovered = e2e::RunInstallerWithTemp(next, L"/InstallSlience true", folder_.Path());
  EXPECT_EQ(recovered.exitCode, 0u);
  EXPECT_EQ(MachineState(), c.committed ? atKill : before);
  EXPECT_EQ(GetFileAttributesW(home_.c_str()), INVALID_FILE_ATTRIBUTES);
  const bool saysRecovered = std::any_of(recovered.traceLines.begin(), recovered.traceLines.end(), [](const std::string& line) {
    return line.find("(recovered an install that ended before its commit)") != std::string::npos;
  });
  EXPECT_EQ(saysRecovered, !c.committed);
  if (!c.committed) {
    const std::string log = zultest::ReadFileText(folder_.File(zultest::TodaysLogName()));
    EXPECT_NE(log.find("(recovered an install that ended before its commit)"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Points, TransactionKill, ::testing::ValuesIn(kKills),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                           return e2e::TestName(info.param.name);
                         });

}  // namespace
