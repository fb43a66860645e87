// The install transaction on a small folder: rollback restores it exactly, commit keeps
// the changes and leaves nothing behind, a failure of any system call on the way is
// rolled back, and a journal left by an owner that is gone is recovered.
#include "utility/zultransaction/installtransaction.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"
#include "faultycalls.h"
#include "foldersnapshot.h"
#include "testfiles.h"
#include "testinstaller.h"

namespace {

class InstallTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(CInstallTransaction::Instance().Active());
    CreateDirectoryW(app_.c_str(), nullptr);
    CreateDirectoryW((app_ + L"\\sub").c_str(), nullptr);
    zultest::WriteOldFile(app_ + L"\\old.txt", "old", FILE_ATTRIBUTE_READONLY);
    zultest::WriteOldFile(app_ + L"\\keep.txt", "keep");
    zultest::WriteOldFile(app_ + L"\\sub\\gone.txt", "gone", FILE_ATTRIBUTE_HIDDEN);
    zultest::WriteOldFile(app_ + L"\\moved.txt", "moved");
    before_ = zultest::SnapshotFolder(app_);
  }
  void TearDown() override { CInstallTransaction::Instance().Rollback(); }

  // An update's changes, each journaled before it is made, as the host functions do;
  // the first that fails ends them. False when one failed. `prepared`: the files and the
  // folder journaled ahead in one write, as the unpacking does.
  bool ChangeFiles(bool prepared = false) {
    CInstallTransaction& transaction = CInstallTransaction::Instance();
    if (!transaction.Begin(home_)) return false;
    const auto write = [&](const std::wstring& path, const char* content) {
      if (!transaction.BeforeWrite(path)) return false;
      HANDLE file = Sys().createFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) return false;
      DWORD written = 0;
      const bool wrote = Sys().writeFile(file, content, static_cast<DWORD>(strlen(content)), &written, nullptr);
      CloseHandle(file);
      return wrote != FALSE;
    };
    const std::wstring folder = app_ + L"\\newdir";
    if (prepared && !transaction.PrepareWrites({folder}, {app_ + L"\\old.txt", app_ + L"\\new.txt", folder + L"\\inside.txt"}))
      return false;
    return write(app_ + L"\\old.txt", "new") && write(app_ + L"\\new.txt", "new") &&
           transaction.BeforeCreateFolder(folder) && Sys().createDirectory(folder.c_str(), nullptr) &&
           write(folder + L"\\inside.txt", "inside") && transaction.RemoveAside(app_ + L"\\sub") &&
           transaction.BeforeMove(app_ + L"\\moved.txt", app_ + L"\\keep.txt") &&
           Sys().moveFileEx((app_ + L"\\moved.txt").c_str(), (app_ + L"\\keep.txt").c_str(), 0);
  }

  const zultest::CTempFolder folder_{L"unit_transaction"};
  const std::wstring root_ = folder_.Path();
  const std::wstring app_ = root_ + L"\\app";
  // In a folder that does not exist yet: the transaction makes it and removes it.
  const std::wstring home_ = root_ + L"\\state\\app.transaction";
  zultest::FolderSnapshot before_;
};

TEST_F(InstallTransactionTest, RollbackRestoresEverythingAndLeavesNothing) {
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "journaled ahead" : "journaled one by one");
    ASSERT_TRUE(ChangeFiles(prepared));
    ASSERT_NE(before_, zultest::SnapshotFolder(app_));
    const CRollbackReport report = CInstallTransaction::Instance().Rollback();
    EXPECT_EQ(before_, zultest::SnapshotFolder(app_));
    EXPECT_EQ(3, report.removed);   // new.txt, newdir\inside.txt, newdir
    EXPECT_EQ(4, report.restored);  // old.txt, sub, keep.txt, moved.txt
    EXPECT_TRUE(report.failures.empty());
    EXPECT_FALSE(Exists(root_ + L"\\state"));
    EXPECT_FALSE(CInstallTransaction::Instance().Active());
  }
}

int journalFlushes = 0;
BOOL WINAPI CountedFlush(HANDLE file) {
  ++journalFlushes;
  return FlushFileBuffers(file);
}

// Journaled ahead, the three writes and the folder cost the journal one flush, not four.
TEST_F(InstallTransactionTest, PreparedWritesFlushTheJournalOnce) {
  for (const bool prepared : {false, true}) {
    journalFlushes = 0;
    {
      SysOverride counted(Sys().flushFileBuffers, CountedFlush);
      ASSERT_TRUE(ChangeFiles(prepared));
    }
    // Begin's own, the writes' and the folder's, the removal's one and the move's two.
    EXPECT_EQ(prepared ? 1 + 1 + 1 + 2 : 1 + 4 + 1 + 2, journalFlushes) << (prepared ? "ahead" : "one by one");
    CInstallTransaction::Instance().Rollback();
    ASSERT_EQ(before_, zultest::SnapshotFolder(app_));
  }
}

// A file journaled ahead as new may be claimed once, to be created with no record of its
// own; one journaled with a backup (it is in the way) or not journaled may not; outside a
// transaction any may. A file in a folder that is missing is new; in a folder that exists,
// or one journaled ahead earlier that has come since, it is looked at. A claimed file that
// was created goes with the rollback.
TEST_F(InstallTransactionTest, OnlyAFileJournaledAsNewIsClaimedNew) {
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  const std::wstring fresh = app_ + L"\\fresh.txt", newdir = app_ + L"\\newdir", later = app_ + L"\\later";
  EXPECT_TRUE(transaction.ClaimNewFile(fresh));
  ASSERT_TRUE(transaction.Begin(home_));
  EXPECT_FALSE(transaction.ClaimNewFile(fresh));
  ASSERT_TRUE(transaction.PrepareWrites({later}, {}));
  // Made by someone else after its preparation, with a file in it.
  ASSERT_TRUE(CreateDirectoryW(later.c_str(), nullptr));
  ASSERT_TRUE(zultest::WriteFileText(later + L"\\theirs.txt", "theirs"));
  const std::wstring sub = app_ + L"\\sub";
  ASSERT_TRUE(transaction.PrepareWrites({sub, newdir, newdir + L"\\deeper", later},
                                        {fresh, app_ + L"\\old.txt", sub + L"\\gone.txt", sub + L"\\added.txt",
                                         newdir + L"\\inside.txt", newdir + L"\\deeper\\inside.txt",
                                         later + L"\\theirs.txt"}));
  const struct {
    std::wstring path;
    bool claimed;
  } cases[] = {
      {app_ + L"\\old.txt", false},  {sub + L"\\gone.txt", false},  {later + L"\\theirs.txt", false},
      {app_ + L"\\keep.txt", false},  // not journaled
      {sub + L"\\added.txt", true},   {newdir + L"\\inside.txt", true},
      {newdir + L"\\deeper\\inside.txt", true},  {fresh, true},
      {fresh, false},  // claimed already
  };
  for (const auto& c : cases) EXPECT_EQ(c.claimed, transaction.ClaimNewFile(c.path)) << WideToUtf8(c.path);
  ASSERT_TRUE(zultest::WriteFileText(fresh, "new"));
  ASSERT_TRUE(DeleteFileW((later + L"\\theirs.txt").c_str()) && RemoveDirectoryW(later.c_str()));
  const CRollbackReport report = transaction.Rollback();
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(before_, zultest::SnapshotFolder(app_));
}

// A savepoint: what came after it is undone and cut from the journal, what came before
// stays and is committed with the rest; a recovery then has nothing of it to undo.
TEST_F(InstallTransactionTest, RollbackToSavepointUndoesOnlyWhatCameAfter) {
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  ASSERT_TRUE(transaction.Begin(home_));
  const std::wstring early = app_ + L"\\early.txt";
  ASSERT_TRUE(transaction.BeforeWrite(early));
  ASSERT_TRUE(zultest::WriteFileText(early, "early"));
  const zultest::FolderSnapshot atPoint = zultest::SnapshotFolder(app_);
  const std::string journalAtPoint = zultest::ReadFileText(home_ + L"\\journal");
  const CInstallTransaction::Savepoint point = transaction.Mark();

  const std::wstring folder = app_ + L"\\newdir";
  ASSERT_TRUE(transaction.PrepareWrites({folder}, {app_ + L"\\old.txt", folder + L"\\inside.txt"}));
  ASSERT_TRUE(transaction.BeforeCreateFolder(folder) && CreateDirectoryW(folder.c_str(), nullptr));
  for (const std::wstring& path : {app_ + L"\\old.txt", folder + L"\\inside.txt"})
    ASSERT_TRUE(transaction.BeforeWrite(path) && zultest::WriteFileText(path, "new"));
  const CRollbackReport report = transaction.RollbackTo(point);
  EXPECT_EQ(2, report.removed);  // inside.txt, newdir
  EXPECT_EQ(1, report.restored);  // old.txt
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(atPoint, zultest::SnapshotFolder(app_));
  EXPECT_EQ(journalAtPoint, zultest::ReadFileText(home_ + L"\\journal"));
  ASSERT_TRUE(transaction.Active());

  transaction.Commit();
  EXPECT_EQ(atPoint, zultest::SnapshotFolder(app_));
  EXPECT_FALSE(Exists(root_ + L"\\state"));
}

TEST_F(InstallTransactionTest, CommitKeepsTheChangesAndRemovesBackupAndJournal) {
  ASSERT_TRUE(ChangeFiles());
  const zultest::FolderSnapshot after = zultest::SnapshotFolder(app_);
  CInstallTransaction::Instance().Commit();
  EXPECT_EQ(after, zultest::SnapshotFolder(app_));
  EXPECT_EQ("new", zultest::ReadFileText(app_ + L"\\old.txt"));
  EXPECT_EQ("moved", zultest::ReadFileText(app_ + L"\\keep.txt"));
  EXPECT_FALSE(Exists(app_ + L"\\sub"));
  EXPECT_FALSE(Exists(root_ + L"\\state"));
}

// Fails the N-th file call of the changes for every N until they get through: each
// run, rolled back, gives the folder as it was and leaves no journal.
TEST_F(InstallTransactionTest, EveryFailedCallIsRolledBack) {
  for (int n = 1, round = 0; round < 2; ++n) {
    const bool prepared = round == 1;
    SCOPED_TRACE((prepared ? "journaled ahead, failing call " : "failing call ") + std::to_string(n));
    bool changed = false;
    bool faultHit = false;
    {
      zultest::FaultyFileCalls faults(n);
      changed = ChangeFiles(prepared);
      faultHit = faults.Hit();
    }
    EXPECT_EQ(!faultHit, changed);
    const CRollbackReport report = CInstallTransaction::Instance().Rollback();
    const std::wstring summary = report.Summary();
    EXPECT_TRUE(report.failures.empty()) << std::string(summary.begin(), summary.end());
    ASSERT_EQ(before_, zultest::SnapshotFolder(app_));
    ASSERT_FALSE(Exists(root_ + L"\\state"));
    ASSERT_LT(n, 200);
    if (faultHit) continue;
    ++round;
    n = 0;
  }
}

// A file held open without delete sharing cannot be removed: the rollback says so,
// with the system's error, and goes on with the rest. The journal keeps that step alone
// (not the script's undo step, which ran): a recovery while the file is still held
// tries it again and keeps it; once the file is free, a recovery finishes the rollback.
TEST_F(InstallTransactionTest, StepThatCannotBeUndoneIsKeptForALaterStart) {
  ASSERT_TRUE(ChangeFiles());
  const std::wstring undone = root_ + L"\\undone.txt";
  ASSERT_TRUE(CInstallTransaction::Instance().AddUndoStep(L"C:\\windows\\system32\\cmd.exe",
                                                          L"/c echo undone>> \"" + undone + L"\""));
  const std::wstring held = app_ + L"\\new.txt";
  HANDLE file = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  ScopeGuard close([&file] {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  });
  const CRollbackReport report = CInstallTransaction::Instance().Rollback();
  ASSERT_EQ(1u, report.failures.size());
  EXPECT_EQ(L"cannot remove " + held + L" (error 32)", report.failures[0]);
  EXPECT_EQ(32u, report.firstError);
  EXPECT_NE(std::wstring::npos, report.Summary().find(L"Rolled back: 2 removed, 4 restored, 1 not undone, 1 undo steps run"));
  EXPECT_EQ("old", zultest::ReadFileText(app_ + L"\\old.txt"));
  const std::string journal = zultest::ReadFileText(home_ + L"\\journal");
  EXPECT_EQ(journal.substr(journal.find('\n') + 1),
            "A\t" + WideToUtf8(root_ + L"\\state") + "\nR\nF\t" + WideToUtf8(held) + "\n");

  CRollbackReport again;
  EXPECT_EQ(CInstallTransaction::RecoveryResult::kNotUndone, CInstallTransaction::Recover(home_, &again));
  EXPECT_TRUE(again.retried);
  ASSERT_EQ(1u, again.failures.size());
  EXPECT_EQ(report.failures, again.failures);
  EXPECT_TRUE(Exists(home_ + L"\\journal"));

  CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  CRollbackReport finished;
  EXPECT_EQ(CInstallTransaction::RecoveryResult::kRolledBack, CInstallTransaction::Recover(home_, &finished));
  EXPECT_TRUE(finished.failures.empty());
  EXPECT_EQ(1, finished.removed);
  EXPECT_EQ(before_, zultest::SnapshotFolder(app_));
  EXPECT_FALSE(Exists(root_ + L"\\state"));
  EXPECT_EQ("undone\r\n", zultest::ReadFileText(undone)) << "the script's undo step ran once";
}

// A partial rollback to a savepoint keeps the step it could not undo in the journal: the
// transaction's own rollback tries it again.
TEST_F(InstallTransactionTest, SavepointKeepsTheStepItCouldNotUndo) {
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  ASSERT_TRUE(transaction.Begin(home_));
  const CInstallTransaction::Savepoint point = transaction.Mark();
  const std::wstring made = app_ + L"\\made.txt";
  ASSERT_TRUE(transaction.BeforeWrite(made));
  ASSERT_TRUE(zultest::WriteFileText(made, "made"));
  HANDLE file = CreateFileW(made.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  const CRollbackReport partial = transaction.RollbackTo(point);
  CloseHandle(file);
  EXPECT_EQ(1u, partial.failures.size());
  EXPECT_TRUE(Exists(made));
  const CRollbackReport report = transaction.Rollback();
  EXPECT_TRUE(report.failures.empty());
  EXPECT_FALSE(Exists(made));
  EXPECT_EQ(before_, zultest::SnapshotFolder(app_));
}

// A file on another volume than the home cannot be renamed into the backup folder (the
// rename fails with ERROR_NOT_SAME_DEVICE, made to happen here for a folder of this test):
// its backup stays beside it, under a name that nothing else has (the user's files of
// such names are left alone), and it goes with the transaction's end.
struct OtherVolumeCase {
  const char* name;
  bool commit;
};

// The folder that stands for another volume, and the home's.
std::wstring g_otherVolume, g_home;

BOOL WINAPI MoveAcrossVolumes(const wchar_t* from, const wchar_t* to, DWORD flags) {
  const auto under = [](const wchar_t* path, const std::wstring& folder) {
    return path && _wcsnicmp(path, folder.c_str(), folder.size()) == 0;
  };
  if (under(from, g_otherVolume) != under(to, g_otherVolume) && (under(from, g_home) || under(to, g_home))) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return FALSE;
  }
  return MoveFileExW(from, to, flags);
}

class OtherVolumeTest : public InstallTransactionTest, public ::testing::WithParamInterface<OtherVolumeCase> {};

TEST_P(OtherVolumeTest, BackupBesideTheFileIsItsOwnAndGoesWithTheTransaction) {
  const std::wstring other = root_ + L"\\volume";
  CreateDirectoryW(other.c_str(), nullptr);
  g_otherVolume = other + L"\\";
  g_home = home_;
  SysOverride<decltype(Sys().moveFileEx)> acrossVolumes(Sys().moveFileEx, MoveAcrossVolumes);
  const std::wstring file = other + L"\\program.dll";
  zultest::WriteOldFile(file, "old");
  // Each name the backup could take first: the user's.
  for (int n = 1; n <= 3; ++n) zultest::WriteOldFile(file + L".zulbackup" + std::to_wstring(n), "the user's");
  const zultest::FolderSnapshot before = zultest::SnapshotFolder(other);

  CInstallTransaction& transaction = CInstallTransaction::Instance();
  ASSERT_TRUE(transaction.Begin(home_));
  ASSERT_TRUE(transaction.BeforeWrite(file));
  ASSERT_FALSE(Exists(file)) << "moved aside";
  ASSERT_EQ(zultest::SnapshotFolder(other).size(), before.size()) << "beside the file, not in the backup folder";
  zultest::WriteOldFile(file, "new");

  if (GetParam().commit) {
    transaction.Commit();
    zultest::FolderSnapshot expected = before;
    expected[L"program.dll"] = zultest::SnapshotFolder(other)[L"program.dll"];
    EXPECT_EQ(zultest::SnapshotFolder(other), expected);
    EXPECT_EQ("new", zultest::ReadFileText(file));
  } else {
    EXPECT_TRUE(transaction.Rollback().failures.empty());
    EXPECT_EQ(zultest::SnapshotFolder(other), before);
  }
  EXPECT_FALSE(Exists(root_ + L"\\state"));
}

INSTANTIATE_TEST_SUITE_P(InstallTransaction, OtherVolumeTest,
                         ::testing::Values(OtherVolumeCase{"Commit", true}, OtherVolumeCase{"Rollback", false}),
                         [](const ::testing::TestParamInfo<OtherVolumeCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(InstallTransactionTest, JournalOfARunningOwnerIsLeftAlone) {
  ASSERT_TRUE(ChangeFiles());
  CRollbackReport report;
  EXPECT_EQ(CInstallTransaction::RecoveryResult::kBusy, CInstallTransaction::Recover(home_, &report));
  EXPECT_FALSE(CInstallTransaction::Instance().Begin(home_));
  EXPECT_TRUE(CInstallTransaction::Instance().Active());
}

// What a killed owner leaves: its journal (the last record cut off before its change
// was made) and the files it moved aside.
struct LeftJournal {
  const char* name;
  const char* lastRecords;  // after the records of the changes made
  CInstallTransaction::RecoveryResult result;
  const char* oldText;  // old.txt afterwards
};

class RecoveryTest : public InstallTransactionTest, public ::testing::WithParamInterface<LeftJournal> {};

TEST_P(RecoveryTest, LeftJournalIsFinished) {
  // The changes made before the kill: old.txt moved aside and written anew, new.txt.
  SHCreateDirectoryExW(nullptr, (home_ + L"\\backup").c_str(), nullptr);
  ASSERT_TRUE(MoveFileExW((app_ + L"\\old.txt").c_str(), (home_ + L"\\backup\\1").c_str(), 0));
  zultest::WriteOldFile(app_ + L"\\old.txt", "new");
  zultest::WriteOldFile(app_ + L"\\new.txt", "new");
  const std::string journal = "ZULTXN 1 4242 01d0000012345678\nB\t" +
                              std::string(app_.begin(), app_.end()) + "\\old.txt\t" +
                              std::string(home_.begin(), home_.end()) + "\\backup\\1\nF\t" +
                              std::string(app_.begin(), app_.end()) + "\\new.txt\n" + GetParam().lastRecords;
  zultest::WriteOldFile(home_ + L"\\journal", journal.c_str());

  CRollbackReport report;
  EXPECT_EQ(GetParam().result, CInstallTransaction::Recover(home_, &report));
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(GetParam().oldText, zultest::ReadFileText(app_ + L"\\old.txt"));
  EXPECT_FALSE(Exists(home_));
  if (GetParam().result == CInstallTransaction::RecoveryResult::kRolledBack) {
    EXPECT_EQ(before_, zultest::SnapshotFolder(app_));
  }
}

INSTANTIATE_TEST_SUITE_P(
    InstallTransaction, RecoveryTest,
    ::testing::Values(LeftJournal{"KilledBetweenChanges", "", CInstallTransaction::RecoveryResult::kRolledBack, "old"},
                      LeftJournal{"KilledWritingARecord", "F\tC:\\cut", CInstallTransaction::RecoveryResult::kRolledBack,
                                  "old"},
                      LeftJournal{"KilledCommitting", "C\n", CInstallTransaction::RecoveryResult::kCommitted, "new"}),
    [](const ::testing::TestParamInfo<LeftJournal>& info) { return std::string(info.param.name); });

class RegistryTransactionTest : public InstallTransactionTest {
 protected:
  void SetUp() override {
    InstallTransactionTest::SetUp();
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    SetText(key_, L"kept", L"old");
    const DWORD five = 5;
    RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), L"number", REG_DWORD, &five, sizeof five);
    SetText(key_ + L"\\Tree\\Sub", L"deep", L"in the tree");
    SetText(key_ + L"\\Tree\\Empty", nullptr, nullptr);
    registryBefore_ = zultest::SnapshotRegistry(HKEY_CURRENT_USER, key_);
  }
  void TearDown() override {
    InstallTransactionTest::TearDown();
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str());
  }
  static void SetText(const std::wstring& key, const wchar_t* name, const wchar_t* text) {
    HKEY created = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr);
    if (name)
      RegSetValueExW(created, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                     static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(created);
  }
  zultest::FolderSnapshot RegistryNow() const { return zultest::SnapshotRegistry(HKEY_CURRENT_USER, key_); }

  const std::wstring key_ = L"Software\\ZulTransactionTest_" + std::to_wstring(GetCurrentProcessId());
  zultest::FolderSnapshot registryBefore_;
};

// Values written over, added and deleted, a new key with a parent, a tree deleted:
// the rollback puts every value and key back as it was, absent ones absent.
TEST_F(RegistryTransactionTest, RollbackPutsValuesAndKeysBack) {
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  ASSERT_TRUE(transaction.Begin(home_));
  ASSERT_TRUE(transaction.BeforeSetValue(L"HKCU", key_, L"kept"));
  SetText(key_, L"kept", L"new");
  ASSERT_TRUE(transaction.BeforeSetValue(L"HKCU", key_, L"added"));
  SetText(key_, L"added", L"new");
  ASSERT_TRUE(transaction.BeforeSetValue(L"HKCU", key_, L"number"));
  RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), L"number");
  ASSERT_TRUE(transaction.BeforeCreateKey(L"HKCU", key_ + L"\\New\\Deeper"));
  SetText(key_ + L"\\New\\Deeper", L"v", L"new");
  ASSERT_TRUE(transaction.BeforeDeleteKey(L"HKCU", key_ + L"\\Tree"));
  RegDeleteTreeW(HKEY_CURRENT_USER, (key_ + L"\\Tree").c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, (key_ + L"\\Tree").c_str());
  ASSERT_NE(registryBefore_, RegistryNow());

  const CRollbackReport report = transaction.Rollback();
  EXPECT_EQ(registryBefore_, RegistryNow());
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(2, report.removed);   // "added", key New
  EXPECT_EQ(6, report.restored);  // "kept", "number", "deep"; Tree, Tree\Sub, Tree\Empty
}

// A journal left by a killed owner holds the registry's records as well.
TEST_F(RegistryTransactionTest, RecoveryPutsValuesBack) {
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  ASSERT_TRUE(transaction.Begin(home_));
  ASSERT_TRUE(transaction.BeforeSetValue(L"HKCU", key_, L"kept"));
  SetText(key_, L"kept", L"new");
  // What the journal holds is all a recovery knows.
  std::string journal = zultest::ReadSharedFile(home_ + L"\\journal");
  transaction.Commit();
  SHCreateDirectoryExW(nullptr, home_.c_str(), nullptr);
  ASSERT_TRUE(zultest::WriteFileText(home_ + L"\\journal", journal));

  CRollbackReport report;
  EXPECT_EQ(CInstallTransaction::RecoveryResult::kRolledBack, CInstallTransaction::Recover(home_, &report));
  EXPECT_EQ(registryBefore_, RegistryNow());
  EXPECT_EQ(1, report.restored);
}

// Wine lets every program queue; Windows refuses a standard user (nothing queued, nothing
// to undo), so this is the administrator's case.
TEST_F(InstallTransactionTest, RestartQueueEntryIsTakenOutAgain) {
  const std::wstring kept = app_ + L"\\keep.txt";
  const std::wstring other = app_ + L"\\moved.txt";
  ASSERT_TRUE(MoveFileExW(other.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  ASSERT_TRUE(transaction.Begin(home_));
  ASSERT_TRUE(transaction.BeforeQueueDeletion(kept));
  ASSERT_TRUE(MoveFileExW(kept.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(zultest::IsDeletionPending(kept));

  const CRollbackReport report = transaction.Rollback();
  EXPECT_FALSE(zultest::IsDeletionPending(kept));
  EXPECT_TRUE(zultest::IsDeletionPending(other));  // an entry of someone else's stays
  EXPECT_EQ(1, report.removed);
  EXPECT_TRUE(report.failures.empty());
  // The test's own entry goes too.
  ASSERT_TRUE(transaction.Begin(home_));
  ASSERT_TRUE(transaction.BeforeQueueDeletion(other));
  transaction.Rollback();
  EXPECT_FALSE(zultest::IsDeletionPending(other));
}

TEST_F(InstallTransactionTest, NoJournalNothingToRecover) {
  CRollbackReport report;
  EXPECT_EQ(CInstallTransaction::RecoveryResult::kNothing, CInstallTransaction::Recover(home_, &report));
}

}  // namespace
