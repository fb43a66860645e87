/*
 * Runs the installer's Lua script events and the install's transaction. InstallInitBefore,
 * InstallBefore, InstallOn, InstallCompleteBefore and InstallCompleteAfter each take one recursive
 * lock and call a global of a fixed name when it is a function. When a folder is known,
 * InstallBefore first recovers what an earlier run left in the journal home and begins the
 * transaction there; it returns a Win32 error that refuses the install when either step fails. The
 * install worker runs InstallOn and then InstallCompleteBefore, posting a message to the dialog
 * after each.
 */
#include "installmgr.h"

#include <windows.h>
#include <shlwapi.h>

#include "zulshared/configtable.h"
#include "installmessages.h"
#include "qvbase/log/qvbaselog.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"
#include "utility/base/zulprocesstoolhelp.h"
#include "utility/zulscriptengine/core/enginetexts.h"
#include "utility/zulscriptengine/core/zulscriptengine.h"
#include "utility/zultransaction/installtransaction.h"

CInstallMgr& CInstallMgr::Instance() {
  static CInstallMgr manager;
  return manager;
}

void CInstallMgr::RunEvent(const char* name) {
  lua_State* L = ZULScriptEngine::Instance().state;
  lua_getglobal(L, name);
  // A global that is not a function is popped so the Lua stack stays balanced; a function is
  // called with no arguments and no results.
  if (lua_type(L, -1) == LUA_TFUNCTION)
    ZULScriptEngine::ProtectedCall(L, 0, 0);
  else
    lua_pop(L, 1);
}

void CInstallMgr::InstallInitBefore() {
  // The recursive lock is shared by every event method, so events run one at a time whether the
  // dialog thread or the install worker calls them.
  std::lock_guard<std::recursive_mutex> hold(eventLock);
  RunEvent("ZULSE_BeforeInit");
  DetectLegacyUpgrade();
}

DWORD CInstallMgr::InstallBefore(InstallFolderChoice folder) {
  std::lock_guard<std::recursive_mutex> hold(eventLock);
  const std::wstring home = InstallTransactionHome();
  if (home.empty()) {
    // Nothing to put a journal beside: the script chooses the folder itself.
    TraceInstallMgr(__func__, __LINE__, L"The install runs without a transaction: no install folder is known.\r\n");
  } else {
    const DWORD refusal = BeginTransaction(home);
    if (refusal != ERROR_SUCCESS) return refusal;
  }
  // The folder is made only after the transaction has begun, so BeforeCreateFolders runs inside
  // it.
  if (folder == kMakeInstallFolder) MakeInstallFolder();
  RunEvent("ZULSE_BeforeInstall");
  return ERROR_SUCCESS;
}

namespace {

// Recovers what an earlier run left in `home`: ERROR_SUCCESS, or the Win32 error of the
// first step that an earlier rollback left and that still cannot be undone (the install
// is refused: it would go over a product half put back). `found` says what was found.
DWORD RecoverBeforeInstall(const std::wstring& home, CInstallTransaction::RecoveryResult* found) {
  CRollbackReport report;
  *found = CInstallTransaction::RecoverLogged(home, &report);
  // Only kNotUndone refuses here. Any other result, kBusy included, returns ERROR_SUCCESS and is
  // judged by the caller.
  if (*found != CInstallTransaction::RecoveryResult::kNotUndone) return ERROR_SUCCESS;
  TraceInstallMgr(__func__, __LINE__,
                  L"The install is refused: the journal in %s keeps steps not undone (first: %s); nothing was "
                  L"changed.\r\n",
                  home.c_str(), report.failures.front().c_str());
  // A refusal without a recorded error still returns ERROR_GEN_FAILURE, so the result is nonzero
  // exactly when the install is refused.
  return report.firstError != ERROR_SUCCESS ? report.firstError : ERROR_GEN_FAILURE;
}

}  // namespace

// An install that could not be undone is never started: nothing is changed.
DWORD CInstallMgr::BeginTransaction(const std::wstring& home) {
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  CInstallTransaction::RecoveryResult found = CInstallTransaction::RecoveryResult::kNothing;
  const DWORD notUndone = RecoverBeforeInstall(home, &found);
  const bool busy = found == CInstallTransaction::RecoveryResult::kBusy;
  // The last error is saved straight after recovery, before other calls overwrite it, because it
  // is the error reported when the journal is busy.
  const DWORD held = GetLastError();
  if (notUndone != ERROR_SUCCESS) return notUndone;
  if (!busy && transaction.Begin(home)) return ERROR_SUCCESS;
  const DWORD error = busy ? held : GetLastError();
  TraceInstallMgr(__func__, __LINE__,
                  L"The install is refused: its transaction cannot be begun in %s (%s, error %lu); nothing was "
                  L"changed.\r\n",
                  home.c_str(), busy ? L"another installer holds its journal" : L"the journal cannot be written",
                  error);
  return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

void CInstallMgr::MakeInstallFolder() {
  const std::wstring path = InstallFolderPath();
  if (path.empty()) return;
  // The folder is entered in the journal before it is made; when that fails, the folder is not
  // made here at all.
  if (!CInstallTransaction::Instance().BeforeCreateFolders(path)) {
    TraceInstallMgr(__func__, __LINE__, L"The install folder %s cannot be journaled (error %lu).\r\n", path.c_str(),
                    GetLastError());
    return;
  }
  const int result = Sys().shCreateDirectory(nullptr, path.c_str());
  if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS)
    TraceInstallMgr(__func__, __LINE__, L"SHCreateDirectory %s failed (error %d).\r\n", path.c_str(), result);
}

void CInstallMgr::InstallOn() {
  std::lock_guard<std::recursive_mutex> hold(eventLock);
  // The order is: tool processes are stopped, the install script runs, the client backup runs, and
  // then the transaction is committed.
  KillAllToolProcess();
  RunEvent("ZULSE_OnInstall");
  BackupAiToolProviderConfigs();
  CInstallTransaction::Instance().Commit();
}

std::wstring InstallFolderPath() {
  std::wstring folder = ConfigTable::ReadText("InstallPath");
  if (folder.empty()) folder = ConfigTable::ReadText("global_install_path");
  wchar_t expanded[MAX_PATH] = {};
  const DWORD units = ExpandEnvironmentStringsW(folder.c_str(), expanded, MAX_PATH);
  // 0 means failure, and a result above MAX_PATH is the size the expansion needed, so an overlong
  // path gives empty instead of a cut one.
  if (units == 0 || units > MAX_PATH) return std::wstring();
  // Trailing separators are cut, so "C:\Apps\Tool\" gives "C:\Apps\Tool"; a relative result is
  // then rejected.
  folder = expanded;
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  if (folder.empty() || PathIsRelativeW(folder.c_str())) return std::wstring();
  return folder;
}

std::wstring UnsafeInstallText(DWORD error) {
  return CEngineTexts::Instance().Text(TextId::kInstallUnsafe, {{L"code", std::to_wstring(error)}});
}

std::wstring InstallTransactionHome() {
  const std::wstring folder = InstallFolderPath();
  return folder.empty() ? folder : CInstallTransaction::HomeBeside(folder);
}

DWORD RecoverInstallTransaction() {
  const std::wstring home = InstallTransactionHome();
  CInstallTransaction::RecoveryResult found = CInstallTransaction::RecoveryResult::kNothing;
  return home.empty() ? ERROR_SUCCESS : RecoverBeforeInstall(home, &found);
}

void CInstallMgr::InstallCompleteBefore() {
  std::lock_guard<std::recursive_mutex> hold(eventLock);
  RunEvent("ZULSE_BeforeComplete");
}

void CInstallMgr::InstallCompleteAfter() {
  std::lock_guard<std::recursive_mutex> hold(eventLock);
  RunEvent("ZULSE_AfterComplete");
}

namespace {

bool IsDotEntry(const wchar_t* name) { return !wcscmp(name, L".") || !wcscmp(name, L".."); }

// Calls `visit` for every entry of `folder` + "\*.*".
template <typename Visit>
void ForEachEntry(const std::wstring& folder, Visit visit) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*.*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  ScopeGuard close([search] { FindClose(search); });
  do {
    visit(entry);
  } while (FindNextFileW(search, &entry));
}

}  // namespace

void CInstallMgr::KillAllToolProcess() {
  const std::wstring tools = ConfigTable::ReadText("global_install_path") + L"\\" + L"Tools\\";
  LogInfoAt(763, "strAppPath:{}", WideToUtf8(tools));
  // The lines logged from the walks carry this function's name, not the lambdas'.
  const char* const function = __func__;
  // Only one level is walked: each .exe directly inside a subfolder of Tools is matched, while
  // files in Tools itself and in deeper folders are not.
  ForEachEntry(tools, [&](const WIN32_FIND_DATAW& folder) {
    if (!(folder.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsDotEntry(folder.cFileName)) return;
    const std::wstring sub = tools + folder.cFileName;
    LogInfoIn(function, 781, "{}", WideToUtf8(sub));
    ForEachEntry(sub, [&](const WIN32_FIND_DATAW& file) {
      if (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return;
      // The extension comparison is case-sensitive, so only a lower-case ".exe" matches.
      if (wcscmp(PathFindExtensionW(file.cFileName), L".exe") != 0) return;
      LogInfoIn(function, 804, "2:----{}", WideToUtf8(file.cFileName));
      // Processes are matched by image name only, so a process of that name is ended wherever its
      // file lies.
      TerminateProcessesByName({file.cFileName});
    });
  });
}

void TerminateProcessesByName(const std::vector<std::wstring>& names) {
  ForEachProcess([&names](const PROCESSENTRY32W& entry) {
    for (const std::wstring& name : names) {
      if (_wcsicmp(entry.szExeFile, name.c_str()) != 0) continue;
      HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID);
      if (!process) continue;
      Sys().terminateProcess(process, 10000);
      CloseHandle(process);
    }
    return true;
  });
}

namespace {

struct InstallTask {
  HWND dialog;
};

unsigned __stdcall InstallWorker(void* argument) {
  InstallTask* task = static_cast<InstallTask*>(argument);
  CInstallMgr& manager = CInstallMgr::Instance();
  // The worker owns the task and deletes it at its end. WM_MAIN_INSTALL_DONE follows the commit,
  // and WM_INSTALL_COMPLETE follows ZULSE_BeforeComplete.
  manager.InstallOn();
  PostMessageW(task->dialog, WM_MAIN_INSTALL_DONE, 0, 0);
  manager.InstallCompleteBefore();
  PostMessageW(task->dialog, WM_INSTALL_COMPLETE, 0, 0);
  delete task;
  return 0;
}

}  // namespace

bool StartWorkerThread(unsigned(__stdcall* body)(void*), void* argument, HWND window) {
  const uintptr_t thread = Sys().beginThreadEx(nullptr, 0, body, argument, 0, nullptr);
  if (!thread) {
    const DWORD error = GetLastError();
    PostMessageW(window, WM_INSTALL_ABORT, kAbortThreadStart, error ? error : ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // Workers are never joined.
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

void StartInstallWorker(HWND dialog) {
  InstallTask* task = new InstallTask{dialog};
  // The task is deleted here only when the thread never started; otherwise the worker deletes it.
  if (!StartWorkerThread(InstallWorker, task, dialog)) delete task;
}
