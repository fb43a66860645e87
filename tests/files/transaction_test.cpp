// An update through the host functions inside the install transaction, with each of its
// side-effecting system calls failing in turn (unpacking, resource extraction, copy,
// rename, delete, recursive delete, folder creation, registry): each run, rolled back,
// leaves the old version as it was.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "faultycalls.h"
#include "qvbase/base/textconv.h"
#include "filestestsupport.h"
#include "foldersnapshot.h"
#include "scriptrun.h"
#include "utility/zultransaction/installtransaction.h"

namespace {

// What the update does; each step that fails ends it, as a script that gives up.
const char kUpdate[] = R"(
  local app = T .. '\\app'
  local key = 'Software\\ZulTransactionFaults_' .. PID
  local steps = {
    function() return Lua_CreateDirectory(app .. '\\log\\today') end,
    function() return Lua_UnCompress7z('APP.7Z', app) end,
    function() return Lua_ExtractResource('LUA', 'FILESTEST.BIN', app .. '\\extracted.bin') end,
    function() return Lua_CopyFile(app .. '\\keep.txt', app .. '\\copy.txt') end,
    function() return Lua_RenameFile(app .. '\\rename-me.txt', app .. '\\keep.txt') end,
    function() return Lua_DeleteFileEx(app .. '\\old-only.txt') end,
    function() Lua_DelFileRecursive(app .. '\\obsolete') return not Exists(app .. '\\obsolete') end,
    function() return Lua_RegAdd('HKCU', key, 'Version', 'REG_SZ', 'new', true) end,
    function() return Lua_RegDel('HKCU', key, 'Obsolete') end,
  }
  for i, step in ipairs(steps) do
    if not step() then return 'failed at step ' .. i end
  end
  return 'updated'
)";

class TransactionFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareFilesGlobals(scratch_.Path());
    CreateDirectoryW(app_.c_str(), nullptr);
    CreateDirectoryW((app_ + L"\\bin").c_str(), nullptr);
    CreateDirectoryW((app_ + L"\\obsolete").c_str(), nullptr);
    zultest::WriteOldFile(app_ + L"\\bin\\program.dll", "old program", FILE_ATTRIBUTE_READONLY);
    zultest::WriteOldFile(app_ + L"\\keep.txt", "kept");
    zultest::WriteOldFile(app_ + L"\\rename-me.txt", "renamed");
    zultest::WriteOldFile(app_ + L"\\old-only.txt", "old only");
    zultest::WriteOldFile(app_ + L"\\obsolete\\x.txt", "obsolete");
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const wchar_t version[] = L"old";
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
    RegSetValueExW(key, L"Obsolete", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
    RegCloseKey(key);
  }
  void TearDown() override {
    CInstallTransaction::Instance().Rollback();
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str());
  }

  zultest::FolderSnapshot State() const {
    zultest::FolderSnapshot state = zultest::SnapshotRegistry(HKEY_CURRENT_USER, key_);
    for (const auto& entry : zultest::SnapshotFolder(app_)) state[L"app\\" + entry.first] = entry.second;
    return state;
  }

  CScratchFolder scratch_{L"transaction"};
  const std::wstring app_ = scratch_ / L"app";
  const std::wstring home_ = app_ + L".zultransaction";
  const std::wstring key_ = L"Software\\ZulTransactionFaults_" + std::to_wstring(GetCurrentProcessId());
};

TEST_F(TransactionFaults, EveryFailedCallOfAnUpdateRollsBackToTheOldVersion) {
  const zultest::FolderSnapshot before = State();
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  for (int n = 1;; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    std::string result;
    bool hit = false;
    {
      zultest::FaultyFileCalls faults(n);
      result = transaction.Begin(home_) ? RunScript(kUpdate) : "not begun";
      hit = faults.Hit();
    }
    const CRollbackReport report = transaction.Rollback();
    EXPECT_TRUE(report.failures.empty()) << n;
    ASSERT_EQ(State(), before) << result;
    ASSERT_FALSE(PathExists(home_));
    if (!hit) {
      EXPECT_EQ(result, "\"updated\"");
      // Every step of the update was reached by a failure: it makes far more calls
      // than it has steps.
      EXPECT_GT(n, 60);
      break;
    }
    ASSERT_LT(n, 2000);
  }
}

// On a real file system that fills up: diskfull_test.sh maps a small one as the drive
// named by ZUL_SMALL_DRIVE and runs this case. The update's unpacking runs out of room
// part-way (or its journal does); the rollback leaves the old version as it was.
TEST_F(TransactionFaults, DISABLED_UpdateOnAFullSmallDriveKeepsTheOldVersion) {
  wchar_t drive[8] = {};
  ASSERT_EQ(GetEnvironmentVariableW(L"ZUL_SMALL_DRIVE", drive, 8), 2u);
  const std::wstring app = std::wstring(drive) + L"\\app";
  const std::wstring program = app + L"\\bin\\program.dll";
  ASSERT_TRUE(CreateDirectoryW(app.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((app + L"\\bin").c_str(), nullptr));
  zultest::WriteOldFile(program, "old program", FILE_ATTRIBUTE_READONLY);
  zultest::WriteOldFile(app + L"\\keep.txt", "kept");
  const zultest::FolderSnapshot before = zultest::SnapshotFolder(app);

  CInstallTransaction& transaction = CInstallTransaction::Instance();
  ASSERT_TRUE(transaction.Begin(CInstallTransaction::HomeBeside(app)));
  EXPECT_EQ(RunScript("return Lua_UnCompress7z('APP.7Z', [[" + WideToUtf8(app) + "]])"), "false");
  const CRollbackReport report = transaction.Rollback();
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(zultest::SnapshotFolder(app), before);
  EXPECT_FALSE(PathExists(CInstallTransaction::HomeBeside(app)));

  // The drive's room is left to the unpacking case that follows.
  SetFileAttributesW(program.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(program.c_str());
  DeleteFileW((app + L"\\keep.txt").c_str());
  RemoveDirectoryW((app + L"\\bin").c_str());
  RemoveDirectoryW(app.c_str());
}

}  // namespace
