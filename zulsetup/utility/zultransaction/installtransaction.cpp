#include "installtransaction.h"

#include <shlobj.h>

#include <cstdio>
#include <utility>

#include "qvbase/base/debugtrace.h"
#include "qvbase/base/exitcodes.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"
#include "qvbase/log/qvbaselog.h"
#include "registryjournal.h"

// Record kinds, one a line: kind and up to three fields, each after a tab. A line without
// its end was cut off by a kill before its change was made, and is ignored.
//   F path          a new file       rollback: delete it
//   D path          a new folder     rollback: remove it (empty by then)
//   B path backup   moved aside      rollback: move backup back to path
//   M source dest   moved            rollback: move dest back to source
//   X program args  a script's undo step   rollback: run it
//   C               committed        recovery: finish the commit
//   R               the steps after it are what a rollback could not undo: a recovery
//                   tries them again
//   A folder        a missing parent of the home, created with it: removed after a
//                   rollback when empty
// and the registry's (registryjournal.cpp):
//   V key name state   a value written or deleted   rollback: state put back
//   K key              a new key                    rollback: deleted with all in it
//   E key              a key deleted                rollback: created again
//   Q path             queued for deletion at restart   rollback: taken out of the queue
namespace {

const wchar_t kJournal[] = L"journal";
const wchar_t kBackup[] = L"backup";
const char kHeader[] = "ZULTXN 1";

LONGLONG Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double Seconds(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) / frequency.QuadPart;
}

std::wstring JournalPath(const std::wstring& home) { return home + L'\\' + kJournal; }
std::wstring BackupFolder(const std::wstring& home) { return home + L'\\' + kBackup; }

DWORD AttributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }
bool Exists(const std::wstring& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }
bool IsFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Deletes a file or an empty folder; a read-only file loses the attribute first, and
// gets it back when it cannot be deleted (a step tried again later finds it as it was).
bool DeleteEntry(const std::wstring& path) {
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (IsFolder(attributes)) return Sys().removeDirectory(path.c_str()) != FALSE;
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) Sys().setFileAttributes(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (Sys().deleteFile(path.c_str())) return true;
  const DWORD error = GetLastError();
  if (readOnly) SetFileAttributesW(path.c_str(), attributes);
  SetLastError(error);
  return false;
}

constexpr int kInUseTries = 30;
constexpr DWORD kInUseWaitMs = 100;

// What a rollback made: the shell reads a shortcut just saved (Explorer for the Start
// menu, Wine's menu builder for every link) and holds it open for that moment, so a
// removal refused for sharing is tried again for a few seconds before it counts as
// failed.
bool RemoveMade(const std::wstring& path) {
  for (int attempt = 1;; ++attempt) {
    if (DeleteEntry(path)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION || attempt == kInUseTries) {
      SetLastError(error);
      return false;
    }
    DebugTrace(L"Install transaction: %s is in use (error %lu), removal tried again.\r\n", path.c_str(), error);
    Sleep(kInUseWaitMs);
  }
}

// Deletes a file or a folder with everything in it; what cannot be deleted now (a file
// in use) is queued for deletion at restart, its folders after it.
void DeleteTreeOrQueue(const std::wstring& path) {
  if (IsFolder(AttributesOf(path))) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      ScopeGuard close([search] { FindClose(search); });
      do {
        if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0)
          DeleteTreeOrQueue(path + L'\\' + entry.cFileName);
      } while (FindNextFileW(search, &entry));
    }
  }
  if (DeleteEntry(path)) return;
  const DWORD error = GetLastError();
  if (Sys().moveFileEx(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    DebugTrace(L"Install transaction: %s cannot be deleted now (error %lu), queued for restart.\r\n", path.c_str(), error);
  } else {
    DebugTrace(L"Install transaction: %s cannot be deleted (error %lu) nor queued (error %lu).\r\n", path.c_str(), error,
               GetLastError());
  }
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  const char* next = bytes.data();
  DWORD left = static_cast<DWORD>(bytes.size());
  DWORD written = 0;
  while (left != 0 && Sys().writeFile(file, next, left, &written, nullptr) && written != 0) {
    next += written;
    left -= written;
  }
  if (left != 0 && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_WRITE_FAULT);
  return left == 0;
}

// The owner's process id and creation time, as the journal's first line names it.
std::string OwnerLine() {
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  char line[96];
  snprintf(line, sizeof line, "%s %lu %08lx%08lx\n", kHeader, GetCurrentProcessId(), created.dwHighDateTime,
           created.dwLowDateTime);
  return line;
}

std::string RecordLine(const CInstallTransaction::Record& record) {
  std::wstring line(1, record.kind);
  const std::wstring* fields[] = {&record.path, &record.other, &record.data};
  size_t count = 3;
  while (count > 0 && fields[count - 1]->empty()) --count;
  for (size_t i = 0; i < count; ++i) line += L'\t' + *fields[i];
  return WideToMultiByte(line.c_str(), CP_UTF8) + '\n';
}

// The complete lines after the owner's line.
std::vector<CInstallTransaction::Record> ParseRecords(const std::string& text, std::string* owner) {
  std::vector<CInstallTransaction::Record> records;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::wstring line = MultiByteToWide(text.data() + start, end - start, CP_UTF8);
    if (start == 0) {
      *owner = text.substr(0, end);
      continue;
    }
    if (line.empty()) continue;
    CInstallTransaction::Record record{line[0]};
    std::wstring* fields[] = {&record.path, &record.other, &record.data};
    size_t field = 0;
    for (size_t tab = line.find(L'\t'); tab != std::wstring::npos && field < 3; ++field) {
      const size_t next = field < 2 ? line.find(L'\t', tab + 1) : std::wstring::npos;
      *fields[field] = line.substr(tab + 1, next == std::wstring::npos ? std::wstring::npos : next - tab - 1);
      tab = next;
    }
    records.push_back(std::move(record));
  }
  return records;
}

void NoteFailure(CRollbackReport* report, const wchar_t* what, const std::wstring& path, DWORD error) {
  report->Note(what, path, error);
}

// Puts `from` back at `to`, replacing whatever took its place.
void MoveBack(const std::wstring& from, const std::wstring& to, CRollbackReport* report) {
  if (!Exists(from)) return;  // already back (a recovery after a rollback that was cut off)
  if (!RemoveMade(to)) {
    NoteFailure(report, L"cannot remove the new", to, GetLastError());
    return;
  }
  if (Sys().moveFileEx(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED)) {
    ++report->restored;
  } else {
    NoteFailure(report, L"cannot restore", to, GetLastError());
  }
}

constexpr DWORD kUndoStepMs = 60000;

void RunUndoStep(const CInstallTransaction::Record& record, CRollbackReport* report) {
  std::wstring commandLine = L"\"" + record.path + L"\" " + record.other;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  DebugTrace(L"Install transaction: running the undo step %s.\r\n", commandLine.c_str());
  if (!Sys().createProcess(record.path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                           nullptr, &startup, &process)) {
    NoteFailure(report, L"cannot run the undo step", commandLine, GetLastError());
    return;
  }
  CloseHandle(process.hThread);
  DWORD exitCode = WAIT_TIMEOUT;
  if (WaitForSingleObject(process.hProcess, kUndoStepMs) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  if (exitCode == 0) {
    ++report->stepsRun;
  } else {
    NoteFailure(report, L"the undo step failed:", commandLine, exitCode);
  }
}

// Undoes `records` backwards. Returns, in the journal's order, the engine's records whose
// undoing failed, to be tried again by a later start; a script's undo step that failed is
// only reported: it may not be safe to run twice.
std::vector<CInstallTransaction::Record> Undo(const std::vector<CInstallTransaction::Record>& records,
                                              CRollbackReport* report) {
  std::vector<CInstallTransaction::Record> left;
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    const size_t failures = report->failures.size();
    switch (record->kind) {
      case L'F':
      case L'D':
        if (!Exists(record->path)) break;
        if (RemoveMade(record->path)) {
          ++report->removed;
        } else {
          NoteFailure(report, L"cannot remove", record->path, GetLastError());
        }
        break;
      case L'B':
      case L'M':
        MoveBack(record->other, record->path, report);
        break;
      case L'X':
        RunUndoStep(*record, report);
        break;
      default:
        UndoRegistryRecord(*record, report);
        break;
    }
    if (report->failures.size() != failures && record->kind != L'X') left.insert(left.begin(), *record);
  }
  return left;
}

// What a retry of `record` does, for the log.
std::wstring RetryText(const CInstallTransaction::Record& record) {
  switch (record.kind) {
    case L'F':
    case L'D':
      return L"remove " + record.path;
    case L'B':
    case L'M':
      return L"put back " + record.path + L" from " + record.other;
    case L'Q':
      return L"take " + record.path + L" out of the restart queue";
    default:
      return L"put back the registry's " + record.path + (record.other.empty() ? L"" : L"\\" + record.other);
  }
}

std::vector<CInstallTransaction::Record> ParentsOfHome(const std::vector<CInstallTransaction::Record>& records) {
  std::vector<CInstallTransaction::Record> parents;
  for (const CInstallTransaction::Record& record : records)
    if (record.kind == L'A') parents.push_back(record);
  return parents;
}

// The home and the parents made for it, when empty.
void RemoveHome(const std::wstring& home, const std::vector<CInstallTransaction::Record>& records) {
  Sys().removeDirectory(home.c_str());
  for (auto record = records.rbegin(); record != records.rend(); ++record)
    if (record->kind == L'A') Sys().removeDirectory(record->path.c_str());
}

// Drops the backups of a committed journal, then the journal and the home folder.
void FinishCommit(const std::wstring& home, HANDLE journal, const std::vector<CInstallTransaction::Record>& records) {
  DeleteTreeOrQueue(BackupFolder(home));
  // The backups of files on other volumes stay beside them, under names of their own.
  const std::wstring inFolder = BackupFolder(home) + L'\\';
  for (const CInstallTransaction::Record& record : records)
    if (record.kind == L'B' && record.other.compare(0, inFolder.size(), inFolder) != 0 && Exists(record.other))
      DeleteTreeOrQueue(record.other);
  if (journal == INVALID_HANDLE_VALUE) {
    RemoveHome(home, records);
    return;
  }
  CloseHandle(journal);
  if (!Sys().deleteFile(JournalPath(home).c_str()))
    DebugTrace(L"Install transaction: the journal %s cannot be deleted (error %lu).\r\n", JournalPath(home).c_str(),
               GetLastError());
  RemoveHome(home, records);
}

// Rewrites the journal to hold this process as its owner, the home's parents and the
// steps `left` not undone after an R record: once this process ends, the next start of
// an installer or the uninstaller finds it and tries them again.
bool KeepNotUndone(const std::wstring& home, HANDLE journal, const std::vector<CInstallTransaction::Record>& records,
                   const std::vector<CInstallTransaction::Record>& left) {
  std::string text = OwnerLine();
  for (const CInstallTransaction::Record& parent : ParentsOfHome(records)) text += RecordLine(parent);
  text += RecordLine({L'R'});
  for (const CInstallTransaction::Record& record : left) text += RecordLine(record);
  LARGE_INTEGER start = {};
  if (SetFilePointerEx(journal, start, nullptr, FILE_BEGIN) && SetEndOfFile(journal) && WriteAll(journal, text) &&
      Sys().flushFileBuffers(journal)) {
    DebugTrace(L"Install transaction: the journal in %s keeps %u steps not undone, for the next start.\r\n",
               home.c_str(), static_cast<unsigned>(left.size()));
    LogInfo("Install transaction: the journal in {} keeps {} steps not undone, for the next start", WideToUtf8(home),
            left.size());
    return true;
  }
  DebugTrace(L"Install transaction: the journal in %s cannot keep the steps not undone (error %lu).\r\n",
             home.c_str(), GetLastError());
  return false;
}

// Ends a rolled-back journal: what could not be put back stays in the backup folder,
// and the steps `left` not undone in the journal.
void FinishRollback(const std::wstring& home, HANDLE journal, const std::vector<CInstallTransaction::Record>& records,
                    const std::vector<CInstallTransaction::Record>& left, const CRollbackReport& report) {
  if (!left.empty()) {
    KeepNotUndone(home, journal, records, left);
    CloseHandle(journal);
    return;
  }
  CloseHandle(journal);
  Sys().deleteFile(JournalPath(home).c_str());
  if (report.failures.empty()) DeleteTreeOrQueue(BackupFolder(home));
  RemoveHome(home, records);
}

// The journal, opened as its owner opens it: others may read it, none may write it.
HANDLE OpenJournal(const std::wstring& home, DWORD disposition) {
  return Sys().createFile(JournalPath(home).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool ReadAll(HANDLE file, std::string* text) {
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file, &size) || size.QuadPart > (64 << 20)) return false;
  text->resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  return text->empty() || (ReadFile(file, &(*text)[0], static_cast<DWORD>(text->size()), &read, nullptr) &&
                           read == text->size());
}

}  // namespace

std::vector<std::wstring> MissingFolders(std::wstring path) {
  std::vector<std::wstring> missing;
  while (!path.empty() && !Exists(path)) {
    missing.insert(missing.begin(), path);
    const size_t separator = path.find_last_of(L'\\');
    if (separator == std::wstring::npos || separator < 3) break;
    path.resize(separator);
  }
  return missing;
}

void CRollbackReport::Note(const wchar_t* what, const std::wstring& path, DWORD error) {
  if (failures.empty()) firstError = error;
  failures.push_back(std::wstring(what) + L' ' + path + L" (error " + std::to_wstring(error) + L')');
}

std::wstring CRollbackReport::Summary() const {
  std::wstring text = L"Rolled back: " + std::to_wstring(removed) + L" removed, " + std::to_wstring(restored) +
                      L" restored, " + std::to_wstring(failures.size()) + L" not undone";
  if (stepsRun != 0) text += L", " + std::to_wstring(stepsRun) + L" undo steps run";
  for (const std::wstring& failure : failures) text += L"; " + failure;
  return text;
}

CInstallTransaction& CInstallTransaction::Instance() {
  static CInstallTransaction transaction;
  return transaction;
}

CInstallTransaction::RecoveryResult CInstallTransaction::Recover(const std::wstring& home, CRollbackReport* report) {
  HANDLE journal = OpenJournal(home, OPEN_EXISTING);
  if (journal == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (IsGone(error)) return RecoveryResult::kNothing;
    DebugTrace(L"Install transaction: the journal in %s is held by its owner (error %lu).\r\n", home.c_str(), error);
    SetLastError(error);
    return RecoveryResult::kBusy;
  }
  std::string text, owner;
  if (!ReadAll(journal, &text)) {
    const DWORD error = GetLastError();
    DebugTrace(L"Install transaction: the journal in %s cannot be read (error %lu).\r\n", home.c_str(), error);
    CloseHandle(journal);
    SetLastError(error);
    return RecoveryResult::kBusy;
  }
  const std::vector<Record> records = ParseRecords(text, &owner);
  DebugTrace(L"Install transaction: recovering the journal of a process that is gone (%s).\r\n",
             MultiByteToWide(owner.c_str(), CP_UTF8).c_str());
  for (const Record& record : records) {
    if (record.kind == L'C') {
      FinishCommit(home, journal, records);
      return RecoveryResult::kCommitted;
    }
    if (record.kind == L'R') report->retried = true;
  }
  for (const Record& record : records) {
    if (!report->retried || record.kind == L'R' || record.kind == L'A') continue;
    DebugTrace(L"Install transaction: retrying what an earlier rollback could not undo: %s.\r\n",
               RetryText(record).c_str());
    LogInfo("Install transaction: retrying what an earlier rollback could not undo: {}", WideToUtf8(RetryText(record)));
  }
  const std::vector<Record> left = Undo(records, report);
  FinishRollback(home, journal, records, left, *report);
  return left.empty() ? RecoveryResult::kRolledBack : RecoveryResult::kNotUndone;
}

CInstallTransaction::RecoveryResult CInstallTransaction::RecoverLogged(const std::wstring& home,
                                                                        CRollbackReport* report) {
  CRollbackReport own;
  if (!report) report = &own;
  const RecoveryResult result = Recover(home, report);
  if (result == RecoveryResult::kRolledBack || result == RecoveryResult::kNotUndone) {
    LogReport(*report, report->retried ? L"retried what an earlier rollback could not undo"
                                       : L"recovered an install that ended before its commit");
  } else if (result == RecoveryResult::kCommitted) {
    DebugTrace(L"Install transaction: finished the commit of an earlier run in %s.\r\n", home.c_str());
    LogInfo("Install transaction: finished the commit of an earlier run in {}", WideToUtf8(home));
  }
  return result;
}

bool CInstallTransaction::Begin(const std::wstring& home) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (Active()) return false;
  std::vector<std::wstring> parents = MissingFolders(home);
  if (!parents.empty()) parents.pop_back();  // the home itself
  const int created = Sys().shCreateDirectory(nullptr, BackupFolder(home).c_str());
  if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS) {
    DebugTrace(L"Install transaction: %s cannot be created (error %d).\r\n", BackupFolder(home).c_str(), created);
    SetLastError(created);
    return false;
  }
  // A home that was there before (a journal in it, or what a rollback could not put
  // back) stays as it is.
  ScopeGuard removeFolders([&home, &parents, created] {
    const DWORD error = GetLastError();
    Sys().removeDirectory(BackupFolder(home).c_str());
    if (created == ERROR_SUCCESS) {
      Sys().removeDirectory(home.c_str());
      for (auto parent = parents.rbegin(); parent != parents.rend(); ++parent) Sys().removeDirectory(parent->c_str());
    }
    SetLastError(error);
  });
  HANDLE journal = OpenJournal(home, CREATE_NEW);
  if (journal == INVALID_HANDLE_VALUE) {
    DebugTrace(L"Install transaction: the journal in %s cannot be created (error %lu).\r\n", home.c_str(),
               GetLastError());
    return false;
  }
  // The parents made for the home go with the owner's line, in one write.
  std::vector<Record> records;
  std::string head = OwnerLine();
  for (const std::wstring& parent : parents) {
    records.push_back({L'A', parent});
    head += RecordLine(records.back());
  }
  if (!WriteAll(journal, head) || !Sys().flushFileBuffers(journal)) {
    const DWORD error = GetLastError();
    DebugTrace(L"Install transaction: the journal in %s cannot be written (error %lu).\r\n", home.c_str(), error);
    CloseHandle(journal);
    Sys().deleteFile(JournalPath(home).c_str());
    SetLastError(error);
    return false;
  }
  removeFolders.Dismiss();
  home_ = home;
  journal_ = journal;
  records_ = std::move(records);
  nextBackup_ = 0;
  DebugTrace(L"Install transaction: begun in %s.\r\n", home.c_str());
  return true;
}

bool CInstallTransaction::Active() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return journal_ != INVALID_HANDLE_VALUE;
}

bool CInstallTransaction::WriteRecords(const std::string& lines) {
  if (WriteAll(journal_, lines) && Sys().flushFileBuffers(journal_)) return true;
  const DWORD error = GetLastError();
  DebugTrace(L"Install transaction: the journal cannot be written (error %lu).\r\n", error);
  SetLastError(error);
  return false;
}

bool CInstallTransaction::Append(const Record& record) {
  if (!WriteRecords(RecordLine(record))) return false;
  records_.push_back(record);
  return true;
}

bool CInstallTransaction::PrepareWrites(const std::vector<std::wstring>& folders,
                                        const std::vector<std::wstring>& files) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!Active()) return true;
  const LONGLONG start = Ticks();
  std::vector<Record> records;
  // A file in a folder found missing here is new without a look of its own: each look at
  // a missing path costs the system a search of its folders.
  std::unordered_set<std::wstring> missing;
  for (const std::wstring& folder : folders) {
    if (preparedFolders_.count(folder) || Exists(folder)) continue;
    records.push_back({L'D', folder});
    missing.insert(folder);
  }
  for (const std::wstring& file : files) {
    const size_t slash = file.rfind(L'\\');
    if (slash != std::wstring::npos && missing.count(file.substr(0, slash))) {
      records.push_back({L'F', file});
      continue;
    }
    const DWORD attributes = AttributesOf(file);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      records.push_back({L'F', file});
    } else if (!IsFolder(attributes)) {  // a folder in the way fails when its file comes
      records.push_back({L'B', file, NextBackupPath()});
    }
  }
  std::string lines;
  for (const Record& record : records) lines += RecordLine(record);
  if (!WriteRecords(lines)) return false;
  for (Record& record : records) {
    if (record.kind == L'D') {
      preparedFolders_.insert(record.path);
    } else {
      preparedFiles_[record.path] = record.other;
    }
    records_.push_back(std::move(record));
  }
  DebugTrace(L"Install transaction: %u records journaled ahead in %.3f s.\r\n", static_cast<unsigned>(records.size()),
             Seconds(Ticks() - start));
  return true;
}

CInstallTransaction::Savepoint CInstallTransaction::Mark() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Savepoint point;
  if (!Active()) return point;
  LARGE_INTEGER position = {};
  SetFilePointerEx(journal_, position, &position, FILE_CURRENT);
  point.records = records_.size();
  point.bytes = position.QuadPart;
  return point;
}

// The journal is cut back only once everything after the point is undone: a kill in
// between leaves records whose undoing finds nothing left to do.
CRollbackReport CInstallTransaction::RollbackTo(const Savepoint& point) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  CRollbackReport report;
  if (!Active() || point.records > records_.size()) return report;
  const std::vector<Record> undone(records_.begin() + point.records, records_.end());
  const std::vector<Record> left = Undo(undone, &report);
  records_.resize(point.records);
  preparedFiles_.clear();
  preparedFolders_.clear();
  LARGE_INTEGER position = {};
  position.QuadPart = point.bytes;
  if (!SetFilePointerEx(journal_, position, nullptr, FILE_BEGIN) || !SetEndOfFile(journal_) ||
      !Sys().flushFileBuffers(journal_)) {
    NoteFailure(&report, L"cannot cut back the journal", JournalPath(home_), GetLastError());
    // Later records go after what is there; the undone ones find nothing to undo again.
    position.QuadPart = 0;
    SetFilePointerEx(journal_, position, nullptr, FILE_END);
    return report;
  }
  // What failed stays journaled, for the transaction's own rollback to try again.
  for (const Record& record : left)
    if (!Append(record)) NoteFailure(&report, L"cannot journal again", record.path, GetLastError());
  return report;
}

std::wstring CInstallTransaction::NextBackupPath() {
  std::wstring path;
  do {
    path = BackupFolder(home_) + L'\\' + std::to_wstring(++nextBackup_);
  } while (Exists(path));
  return path;
}

// On another volume than the home, a rename into the backup folder cannot work: the
// backup then stays beside the file, under a name of its own.
bool CInstallTransaction::Rename(const std::wstring& path, const std::wstring& backup) {
  const LONGLONG start = Ticks();
  const bool moved = Sys().moveFileEx(path.c_str(), backup.c_str(), 0) != FALSE;
  asideTicks_ += Ticks() - start;
  asideCount_ += moved;
  return moved;
}

bool CInstallTransaction::MoveAside(const std::wstring& path) {
  std::wstring backup = NextBackupPath();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!Append({L'B', path, backup})) return false;
    if (Rename(path, backup)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_NOT_SAME_DEVICE || attempt != 0) {
      DebugTrace(L"Install transaction: %s cannot be moved aside (error %lu).\r\n", path.c_str(), error);
      SetLastError(error);
      return false;
    }
    do {
      backup = path + L".zulbackup" + std::to_wstring(++nextBackup_);
    } while (Exists(backup));  // a name of the user's, or a backup a queued deletion still holds
  }
  return false;
}

bool CInstallTransaction::BeforeWrite(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!Active()) return true;
  const auto prepared = preparedFiles_.find(path);
  if (prepared != preparedFiles_.end()) {
    const std::wstring backup = prepared->second;
    preparedFiles_.erase(prepared);
    if (backup.empty() || Rename(path, backup)) return true;
    // On another volume the file goes beside itself, and a file that is gone is new:
    // both the ordinary way below, with a record of their own.
    const DWORD error = GetLastError();
    if (error != ERROR_NOT_SAME_DEVICE && !IsGone(error)) {
      DebugTrace(L"Install transaction: %s cannot be moved aside (error %lu).\r\n", path.c_str(), error);
      SetLastError(error);
      return false;
    }
  }
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Append({L'F', path});
  if (IsFolder(attributes)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  return MoveAside(path);
}

bool CInstallTransaction::ClaimNewFile(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!Active()) return true;
  const auto prepared = preparedFiles_.find(path);
  if (prepared == preparedFiles_.end() || !prepared->second.empty()) return false;
  preparedFiles_.erase(prepared);
  return true;
}

bool CInstallTransaction::BeforeCreateFolder(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!Active() || preparedFolders_.erase(path) != 0 || Exists(path)) return true;
  return Append({L'D', path});
}

bool CInstallTransaction::BeforeCreateFolders(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!Active()) return true;
  for (const std::wstring& folder : MissingFolders(path))
    if (!Append({L'D', folder})) return false;
  return true;
}

bool CInstallTransaction::BeforeMove(const std::wstring& source, const std::wstring& destination) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!Active()) return true;
  const DWORD attributes = AttributesOf(destination);
  if (attributes != INVALID_FILE_ATTRIBUTES && !IsFolder(attributes) && !MoveAside(destination)) return false;
  return Append({L'M', source, destination});
}

bool CInstallTransaction::RemoveAside(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!Active()) return false;
  return !Exists(path) || MoveAside(path);
}

bool CInstallTransaction::AddUndoStep(const std::wstring& program, const std::wstring& arguments) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!Active()) return false;
  if ((program + arguments).find_first_of(L"\t\r\n") != std::wstring::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);  // what the journal's lines cannot hold
    return false;
  }
  return Append({L'X', program, arguments});
}

CRollbackReport CInstallTransaction::Rollback() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  CRollbackReport report;
  if (!Active()) return report;
  const std::vector<Record> left = Undo(records_, &report);
  FinishRollback(home_, journal_, records_, left, report);
  Close();
  return report;
}

void CInstallTransaction::Commit() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // A cancel asked for before this point wins; one asked for later finds the commit begun.
  StopIfCancelled();
  commitBegun_ = true;
  if (!Active()) return;
  // Without the mark, the journal goes first: a kill while the backups are deleted
  // then leaves backups without a journal, never a journal without its backups.
  if (Append({L'C'})) {
    DebugTrace(L"Install transaction: commit marked, removing the backups.\r\n");
  } else {
    CloseHandle(journal_);
    journal_ = INVALID_HANDLE_VALUE;
    Sys().deleteFile(JournalPath(home_).c_str());
  }
  const LONGLONG start = Ticks();
  FinishCommit(home_, journal_, records_);
  const double seconds = Seconds(Ticks() - start);
  DebugTrace(L"Install transaction: committed.\r\n");
  DebugTrace(L"Install transaction: %u moved aside in %.3f s, commit %.3f s.\r\n", asideCount_, Seconds(asideTicks_),
             seconds);
  LogInfo("Install transaction committed ({} moved aside in {:.3f} s, commit {:.3f} s)", asideCount_,
          Seconds(asideTicks_), seconds);
  Close();
}

void CInstallTransaction::LogReport(const CRollbackReport& report, const wchar_t* why) {
  const std::wstring text = report.Summary() + L" (" + why + L")";
  DebugTrace(L"%s\r\n", text.c_str());
  LogInfo("{}", WideToUtf8(text));
}

void CInstallTransaction::RollbackBeforeExit(const wchar_t* why) {
  if (!Active()) return;
  LogReport(Rollback(), why);
}

bool CInstallTransaction::RequestCancel() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (commitBegun_) return false;
  cancelRequested_ = true;
  DebugTrace(L"Install transaction: cancel requested.\r\n");
  LogInfo("Install cancel requested by the user");
  return true;
}

void CInstallTransaction::StopIfCancelled() {
  if (!cancelRequested_.load() || cancelHolds_.load() > 0) return;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  RollbackBeforeExit(L"cancelled by the user");
  ExitProcess(kExitCancelled);
}

void CInstallTransaction::Close() {
  journal_ = INVALID_HANDLE_VALUE;
  records_.clear();
  asideTicks_ = 0;
  asideCount_ = 0;
  preparedFiles_.clear();
  preparedFolders_.clear();
  home_.clear();
}
