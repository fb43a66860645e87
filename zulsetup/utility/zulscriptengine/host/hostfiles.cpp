// Copy, move, rename and delete for the scripts: the shell's file operation, the
// locked-file prompt, recursive deletion and deletion at the next restart.
#include "hostfiles.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <string>

#include "enginetexts.h"
#include "hostfunction.h"
#include "scriptcallback.h"
#include "qvbase/base/scopeguard.h"
#include "zulscriptengine.h"
#include "qvbase/base/exitcodes.h"
#include "qvbase/base/syscalls.h"
#include "utility/zultransaction/installtransaction.h"

namespace {

constexpr FILEOP_FLAGS kQuiet = FOF_SILENT | FOF_NOCONFIRMATION;                       // 0x14
constexpr FILEOP_FLAGS kCopyFlags = kQuiet | FOF_NOCONFIRMMKDIR;                       // 0x214
constexpr FILEOP_FLAGS kNoErrorUiFlags = kQuiet | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;  // 0x614

int PushBoolean(lua_State* L, bool value) {
  lua_pushboolean(L, value);
  return 1;
}

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

// The shell takes lists of paths, each ended by a NUL and the list by another: the
// string's own terminator is the second.
int RunShellOperation(UINT operation, const std::wstring& from, const std::wstring* to, FILEOP_FLAGS flags) {
  const std::wstring fromList = from + L'\0';
  const std::wstring toList = to ? *to + L'\0' : std::wstring();
  SHFILEOPSTRUCTW operationInfo = {};
  operationInfo.wFunc = operation;
  operationInfo.pFrom = fromList.c_str();
  operationInfo.pTo = to ? toList.c_str() : nullptr;
  operationInfo.fFlags = flags;
  return Sys().shFileOperation(&operationInfo);
}

struct Transfer {
  const wchar_t* name;
  UINT operation;
  FILEOP_FLAGS flags;
  const wchar_t* failedFormat;
  const wchar_t* doneFormat;
};

const Transfer kCopy = {L"Lua_CopyFile", FO_COPY, kCopyFlags, L"Copy %s to %s failed!", L"Copy %s to %s !"};
const Transfer kMove = {L"Lua_MoveFile", FO_MOVE, kNoErrorUiFlags, L"Move %s to %s failed!", L"Move %s to %s !"};

// The last error as a failed operation's code: never 0.
int LastFailure() {
  const DWORD error = GetLastError();
  return error ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

// Where the shell puts `source`: inside `destination` when that is a folder.
std::wstring TransferTarget(const std::wstring& source, const std::wstring& destination) {
  if (!PathIsDirectoryW(destination.c_str())) return destination;
  return destination + L'\\' + PathFindFileNameW(source.c_str());
}

// Journals what copying `source` to `target` creates or replaces: each file of its
// tree at its place under the target, each folder that is missing.
bool JournalCopy(const std::wstring& source, const std::wstring& target) {
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  if (!PathIsDirectoryW(source.c_str())) return transaction.BeforeWrite(target);
  if (!transaction.BeforeCreateFolder(target)) return false;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((source + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return true;
  ScopeGuard close([search] { FindClose(search); });
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L".." && !JournalCopy(source + L'\\' + name, target + L'\\' + name)) return false;
  } while (FindNextFileW(search, &entry));
  return true;
}

// The shell's copy or move, journaled inside an install transaction. A folder moved
// into a folder of the same name merges with it: it is copied, then moved aside.
int RunJournaledTransfer(const Transfer& transfer, const std::wstring& source, const std::wstring& destination) {
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  if (!transaction.Active()) return RunShellOperation(transfer.operation, source, &destination, transfer.flags);
  const std::wstring target = TransferTarget(source, destination);
  const bool merge = PathIsDirectoryW(source.c_str()) && PathIsDirectoryW(target.c_str());
  if (transfer.operation == FO_MOVE && !merge) {
    if (!transaction.BeforeMove(source, target)) return LastFailure();
    return RunShellOperation(FO_MOVE, source, &destination, transfer.flags);
  }
  if (!JournalCopy(source, target)) return LastFailure();
  const int result = RunShellOperation(FO_COPY, source, &destination, transfer.flags);
  if (result != 0 || transfer.operation == FO_COPY) return result;
  return transaction.RemoveAside(source) ? 0 : LastFailure();
}

// The shell's deletion; inside an install transaction the file or folder is moved aside.
int DeletePath(const std::wstring& path, FILEOP_FLAGS flags) {
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  if (!transaction.Active()) return RunShellOperation(FO_DELETE, path, nullptr, flags);
  return transaction.RemoveAside(path) ? 0 : LastFailure();
}

int RunTransfer(lua_State* L, const Transfer& transfer) {
  const std::wstring source = ExpandPathArgument(L, 1);
  if (!Exists(source)) {
    TraceMissingInput(transfer.name, source);
    return PushBoolean(L, false);
  }
  const std::wstring destination = ExpandPathArgument(L, 2);
  const int result = RunJournaledTransfer(transfer, source, destination);
  if (result != 0) {
    DebugTrace(transfer.failedFormat, source.c_str(), destination.c_str());
    DebugTrace(L"SHFileOperation error code : %#x\r\n", result);
  } else {
    DebugTrace(transfer.doneFormat, source.c_str(), destination.c_str());
  }
  return PushBoolean(L, result == 0);
}

int AnswerLockedFile(const std::wstring& path) {
  const CEngineTexts& texts = CEngineTexts::Instance();
  return MessageBoxW(nullptr, texts.Text(TextId::kLockedFilePrompt, {{L"path", path}}).c_str(),
                     texts.Text(TextId::kCaptionNotice).c_str(), MB_ICONQUESTION | MB_ABORTRETRYIGNORE);
}

// The part of a recursive delete that follows the tests for existence and kind.
void DeleteExistingFile(const std::wstring& path, const ScriptCallback& onFailure) {
  DebugTrace(L"Path is file!");
  if (ZULScriptEngine::RemoveEntry(path, false) || onFailure.reference < 0) return;
  const DWORD error = GetLastError();
  onFailure.Invoke(path.c_str(), error);
}

}  // namespace

int Lua_CopyFile(lua_State* L) { return RunTransfer(L, kCopy); }

int Lua_MoveFile(lua_State* L) { return RunTransfer(L, kMove); }

int Lua_RenameFile(lua_State* L) {
  const std::wstring source = ExpandPathArgument(L, 1);
  if (!Exists(source)) {
    TraceMissingInput(L"Lua_RenameFile", source);
    return PushBoolean(L, false);
  }
  const std::wstring destination = ExpandPathArgument(L, 2);
  const bool moved = CInstallTransaction::Instance().BeforeMove(source, destination) &&
                     Sys().moveFileEx(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  DebugTrace(moved ? L"MoveFile %s to %s !" : L"MoveFile %s to %s failed!", source.c_str(), destination.c_str());
  return PushBoolean(L, moved);
}

int Lua_DeleteFile(lua_State* L) {
  // Retry runs the whole deletion again, from a fresh expansion of the argument.
  for (;;) {
    const std::wstring path = ExpandPathArgument(L, 1);
    if (!Exists(path)) return PushBoolean(L, true);
    const int result = DeletePath(path, kQuiet);
    if (result == 0) return PushBoolean(L, true);
    const int answer = AnswerLockedFile(path);
    if (answer == IDRETRY) continue;
    if (answer == IDABORT) {
      CInstallTransaction::Instance().RollbackBeforeExit(L"cancelled by the user");
      ExitProcess(kExitCancelled);
    }
    DebugTrace(L"Delete %s failed!\r\n", path.c_str());
    DebugTrace(L"SHFileOperation error code : %#x\r\n", result);
    return PushBoolean(L, answer == IDIGNORE);
  }
}

int Lua_DeleteFileEx(lua_State* L) {
  const std::wstring path = ExpandPathArgument(L, 1);
  if (!Exists(path)) return PushBoolean(L, true);
  return PushBoolean(L, DeletePath(path, kNoErrorUiFlags) == 0);
}

int Lua_DelFileRecursive(lua_State* L) {
  DebugTrace(L"Lua_DelFileRecursive");
  const std::wstring path = ExpandPathArgument(L, 1);
  if (!Exists(path)) return PushBoolean(L, true);
  if (PathIsDirectoryW(path.c_str())) {
    DebugTrace(L"PathIsDirectoryW");
    ZULScriptEngine::DeleteDirectories(path.c_str());
  } else {
    DeleteExistingFile(path, ScriptCallback());
  }
  return 0;
}

int Lua_DelFileRecursiveEx(lua_State* L) {
  DebugTrace(L"Lua_DelFileRecursiveEx");
  ScriptCallback onFailure;
  if (lua_type(L, -1) == LUA_TFUNCTION) onFailure = ScriptCallback::FromTop(L);
  ScopeGuard release([&onFailure] { onFailure.Release(); });

  const std::wstring path = ExpandPathArgument(L, 1);
  if (!Exists(path)) return PushBoolean(L, true);
  if (PathIsDirectoryW(path.c_str())) {
    DebugTrace(L"PathIsDirectoryW");
    std::function<int(const wchar_t*, DWORD)> report;
    if (onFailure.reference >= 0)
      report = [onFailure](const wchar_t* file, DWORD error) { return onFailure.Invoke(file, error); };
    ZULScriptEngine::DeleteDirectoriesEx(path.c_str(), report);
  } else {
    DeleteExistingFile(path, onFailure);
  }
  return 0;
}

int Lua_DeleteFileAfterReboot(lua_State* L) {
  DebugTrace(L"Lua_DeleteFileAfterReboot");
  const std::wstring path = ExpandPathArgument(L, 1);
  if (!Exists(path)) return PushBoolean(L, true);
  return PushBoolean(L, CInstallTransaction::Instance().BeforeQueueDeletion(path) &&
                            Sys().moveFileEx(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE);
}
