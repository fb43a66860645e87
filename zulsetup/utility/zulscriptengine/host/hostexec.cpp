// Starting programs for the scripts: a file or URL with a shell verb, a hidden run
// waited for, a hidden run left alone, and a run with the desktop shell's rights.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <initializer_list>
#include <string>

#include "hostfunction.h"
#include "hostprocess.h"
#include "qvbase/base/scopeguard.h"
#include "utility/base/zulprocesstoolhelp.h"
#include "qvbase/base/syscalls.h"
#include "utility/zultransaction/installtransaction.h"

namespace {

bool IsOneOf(const std::wstring& verb, std::initializer_list<const wchar_t*> verbs) {
  for (const wchar_t* candidate : verbs)
    if (_wcsicmp(verb.c_str(), candidate) == 0) return true;
  return false;
}

// Recent systems refuse the pin verbs: asking is all a script can do.
bool IsPinVerb(const std::wstring& verb) {
  return IsOneOf(verb, {L"Startpin", L"Startunpin", L"Taskbarpin", L"Taskbarunpin"});
}

const wchar_t* OrNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

struct ExecRequest {
  std::wstring file;
  std::wstring verb;
  std::wstring parameters;
  std::wstring folder;
};

// Runs the program hidden and returns once it has ended, however long that takes.
bool RunHiddenAndWait(const ExecRequest& request) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = request.file.c_str();
  info.lpParameters = OrNull(request.parameters);
  info.lpDirectory = OrNull(request.folder);
  info.nShow = SW_HIDE;
  if (!Sys().shellExecuteEx(&info)) return false;
  // A document handed to a running program has no process of its own to wait for.
  if (info.hProcess) {
    ScopeGuard closeProcess([&info] { CloseHandle(info.hProcess); });
    WaitForSingleObject(info.hProcess, INFINITE);
  }
  return true;
}

bool Execute(const ExecRequest& request, bool wait, bool atShellLevel) {
  if (atShellLevel)
    return ProcessLauncherExplorerLevel(request.file.c_str(), request.parameters.c_str(), false, nullptr);
  if (wait) return RunHiddenAndWait(request);
  const HINSTANCE result = Sys().shellExecute(nullptr, OrNull(request.verb), request.file.c_str(),
                                              OrNull(request.parameters), OrNull(request.folder), SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32 || IsPinVerb(request.verb);
}

}  // namespace

int Lua_Exec(lua_State* L) {
  ExecRequest request{ArgText(L, 1), ArgText(L, 2), {}, {}};
  if (!PathIsURLW(request.file.c_str())) {
    request.file = ExpandPathArgument(L, 1);
    if (!PathFileExistsW(request.file.c_str())) {
      // Nothing to unpin is success.
      const bool unpin = IsOneOf(request.verb, {L"Startunpin", L"Taskbarunpin"});
      if (!unpin) TraceMissingInput(L"Lua_Exec", request.file);
      lua_pushboolean(L, unpin);
      return 1;
    }
    request.parameters = ArgText(L, 3);
    wchar_t folder[MAX_PATH] = {};
    lstrcpynW(folder, request.file.c_str(), MAX_PATH);
    PathRemoveFileSpecW(folder);
    request.folder = folder;
  }
  lua_pushboolean(L, Execute(request, lua_toboolean(L, 4), lua_toboolean(L, 5)));
  return 1;
}

int Lua_ShellExec(lua_State* L) {
  const std::wstring file = ArgText(L, 1);
  const std::wstring parameters = ArgText(L, 2);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  lua_pushboolean(L, Sys().shellExecuteEx(&info));
  return 1;
}

int Lua_ExplorerExec(lua_State* L) {
  const std::wstring file = ArgText(L, 1);
  const std::wstring parameters = ArgText(L, 2);
  lua_pushboolean(L, ProcessLauncherExplorerLevel(file.c_str(), parameters.c_str(), false, nullptr));
  return 1;
}

int Lua_AddUndoStep(lua_State* L) {
  const std::wstring program = ExpandPathArgument(L, 1);
  const std::wstring arguments = lua_gettop(L) >= 2 ? ArgText(L, 2) : std::wstring();
  const bool added = CInstallTransaction::Instance().AddUndoStep(program, arguments);
  DebugTrace(added ? L"Undo step: %s %s\r\n" : L"Undo step not added (no install transaction): %s %s\r\n",
             program.c_str(), arguments.c_str());
  lua_pushboolean(L, added);
  return 1;
}
