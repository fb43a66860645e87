// All-or-nothing installs. Every file change made inside a transaction is first
// written to a journal, flushed to disk, and only then made: a file that is replaced
// or removed is moved aside by a rename into the backup folder, never copied. A
// rollback undoes the journal backwards; a commit drops the backups. The journal is
// held open without write sharing for as long as its owner runs: another process
// that can open it knows the owner is gone and may recover it (rollback, or the end
// of a commit that was under way).
//
// The home folder of a transaction holds "journal" (UTF-8 lines, the owner's process
// id and start time first) and "backup\".
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The registry's roots by the names scripts use: HKCR, HKCU, HKLM, HKU, HKCC; null for
// any other name.
HKEY RegistryRootFromName(const std::wstring& name);

// `path` and its parents that do not exist, outermost first.
std::vector<std::wstring> MissingFolders(std::wstring path);

// What a rollback or a recovery did.
struct CRollbackReport {
  int removed = 0;   // new files, folders and registry keys removed
  int restored = 0;  // files and folders moved back into place, registry values and keys put back
  int stepsRun = 0;  // the script's undo steps that ran and ended with 0
  // Each step that could not be undone: "<what> <path> (error <n>)".
  std::vector<std::wstring> failures;
  DWORD firstError = ERROR_SUCCESS;  // the Win32 error of the first of them
  bool retried = false;  // a recovery of what an earlier rollback could not undo

  // A step not undone: "<what> <path> (error <n>)" added to the failures.
  void Note(const wchar_t* what, const std::wstring& path, DWORD error);

  // "Rolled back: 3 removed, 2 restored, 0 not undone[, 1 undo steps run]" and the failures.
  std::wstring Summary() const;
};

class CInstallTransaction {
 public:
  static CInstallTransaction& Instance();

  enum class RecoveryResult {
    kNothing,     // no journal
    kBusy,        // its owner still runs
    kRolledBack,  // an unfinished transaction was undone
    kNotUndone,   // undone but for steps that failed: the journal keeps them for a later start
    kCommitted,   // a commit that was under way was finished
  };
  // The home of the transactions that install into `installFolder` (no trailing
  // backslash): "<installFolder>.zultransaction", beside it on its volume.
  static std::wstring HomeBeside(const std::wstring& installFolder) { return installFolder + L".zultransaction"; }

  // Recovers the journal of `home` when its owner is gone. kBusy leaves the Win32 error
  // that kept the journal from being opened or read as the last error.
  static RecoveryResult Recover(const std::wstring& home, CRollbackReport* report);
  // Recover, with what it found and did in the trace and the log; `report`, when given,
  // receives what the rollback did.
  static RecoveryResult RecoverLogged(const std::wstring& home, CRollbackReport* report = nullptr);

  // Begins a transaction in `home` (created when missing). False when the home already
  // holds a journal (recover it first) or it cannot be created and flushed.
  bool Begin(const std::wstring& home);
  bool Active() const;
  const std::wstring& Home() const { return home_; }

  // Each of these returns true outside a transaction, doing nothing. False, with the
  // system's error as the last error, when the change could not be journaled or prepared:
  // the caller must not make it.
  //
  // Before `path` is created or overwritten: an existing file is moved aside, a missing
  // one is recorded as new.
  bool BeforeWrite(const std::wstring& path);
  // Before the folder `path` is created: recorded as new when missing.
  bool BeforeCreateFolder(const std::wstring& path);
  // Journals ahead, in one flushed write, what many BeforeCreateFolder and BeforeWrite
  // calls would (an unpacking's folders, outermost first, and files), so that those
  // calls then cost no journal write each: a prepared file in the way is only renamed
  // to its recorded backup. A record whose change never comes undoes nothing.
  bool PrepareWrites(const std::vector<std::wstring>& folders, const std::vector<std::wstring>& files);
  // True when `path` may be created new (and only new) with no further record: outside a
  // transaction, or when PrepareWrites journaled it as a new file; that preparation is
  // then taken. A file created so and then removed again leaves things as they were.
  bool ClaimNewFile(const std::wstring& path);

  // A point in the journal that a partial rollback returns to.
  struct Savepoint {
    size_t records = 0;
    LONGLONG bytes = 0;
  };
  Savepoint Mark() const;
  // Undoes what was journaled after `point` and cuts the journal back to it, keeping the
  // engine's steps that failed; the transaction goes on. Outside a transaction it does
  // nothing.
  CRollbackReport RollbackTo(const Savepoint& point);
  // Before the folder `path` is created with every missing parent: each recorded.
  bool BeforeCreateFolders(const std::wstring& path);
  // Before the file or folder `source` is moved or renamed to `destination`: a file
  // (not a folder) in the way is moved aside and the move is recorded, to be moved back.
  bool BeforeMove(const std::wstring& source, const std::wstring& destination);
  // Removes the file or folder `path`, whole, by moving it aside (outside a transaction
  // this returns false: the caller deletes it itself).
  bool RemoveAside(const std::wstring& path);
  // A step of the script's own for what the engine cannot undo (a program's work, a
  // native call): a rollback runs `program` with `arguments` (hidden, waited for at most
  // a minute; exit code 0 is success), in the journal's order. False outside a transaction.
  bool AddUndoStep(const std::wstring& program, const std::wstring& arguments);

  // Undoes the journal backwards and ends the transaction. What could not be put back
  // stays in the backup folder, named in the report, and the journal keeps the engine's
  // steps that failed (not the script's undo steps, which may not be safe to run twice),
  // so that the next start of an installer or the uninstaller tries them again.
  CRollbackReport Rollback();
  // Marks the journal committed, removes the backups (queued for deletion at restart
  // when in use), the journal and the home folder.
  void Commit();

  // The run ends before its commit (a script error, os.exit, the user's abort): an open
  // transaction is rolled back, and the trace and the log say what was undone and why.
  void RollbackBeforeExit(const wchar_t* why);
  // "Rolled back: ... (why)" to the trace and the log.
  static void LogReport(const CRollbackReport& report, const wchar_t* why);

  // The user's cancel of the install window. False once the commit has begun: the
  // install then completes. Otherwise the install worker stops at its next safe point.
  bool RequestCancel();
  bool CancelRequested() const { return cancelRequested_.load(); }
  // A safe point of the install (between script steps, before the commit): after a
  // cancel, rolls back and ends the process with the cancel's exit code. Does nothing
  // while a CCancelHold is alive.
  void StopIfCancelled();
  // Keeps StopIfCancelled from ending the process while work that holds files open
  // runs (an unpacking, with script callbacks inside it); that work stops itself
  // between its files, and the next safe point after it ends the run.
  class CCancelHold {
   public:
    CCancelHold() { ++Instance().cancelHolds_; }
    ~CCancelHold() { --Instance().cancelHolds_; }
    CCancelHold(const CCancelHold&) = delete;
    CCancelHold& operator=(const CCancelHold&) = delete;
  };

  // Before a value of the key `root`\`subkey` ("HKCU", "Software\\...") is written or
  // deleted: its state (absent, or type and data) is recorded, to be put back.
  bool BeforeSetValue(const std::wstring& root, const std::wstring& subkey, const std::wstring& name);
  // Before `root`\`subkey` is created with every missing parent: the outermost missing
  // key is recorded, to be deleted with all it holds.
  bool BeforeCreateKey(const std::wstring& root, const std::wstring& subkey);
  // Before `root`\`subkey` is deleted with all it holds: every key and value in it.
  bool BeforeDeleteKey(const std::wstring& root, const std::wstring& subkey);

  // Before `path` is queued for deletion at the next restart: the queue's entry is
  // recorded, to be taken out of the queue again.
  bool BeforeQueueDeletion(const std::wstring& path);

  // A journal record, as read back.
  struct Record {
    wchar_t kind = 0;  // see installtransaction.cpp
    std::wstring path = std::wstring();
    std::wstring other = std::wstring();
    std::wstring data = std::wstring();
  };

 private:
  CInstallTransaction() = default;
  bool Append(const Record& record);
  bool WriteRecords(const std::string& lines);
  bool RecordKeyTree(HKEY root, const std::wstring& rootName, const std::wstring& subkey);
  bool MoveAside(const std::wstring& path);
  // Renames `path` to its backup, counting the time the move-aside takes.
  bool Rename(const std::wstring& path, const std::wstring& backup);
  std::wstring NextBackupPath();
  void Close();

  mutable std::recursive_mutex lock_;
  std::wstring home_;
  HANDLE journal_ = INVALID_HANDLE_VALUE;
  std::vector<Record> records_;
  unsigned nextBackup_ = 0;
  LONGLONG asideTicks_ = 0;
  unsigned asideCount_ = 0;
  // What PrepareWrites journaled and no call has taken yet: a file's backup path
  // (empty for a new file), and the new folders.
  std::unordered_map<std::wstring, std::wstring> preparedFiles_;
  std::unordered_set<std::wstring> preparedFolders_;
  std::atomic<bool> cancelRequested_{false};
  std::atomic<int> cancelHolds_{0};
  bool commitBegun_ = false;
};
