/*
 * Walks Toolhelp process snapshots, skipping entries without an id and the System process, to find
 * programs by executable name. Device paths such as \Device\HarddiskVolume3\... are rewritten to
 * drive letters through a map built on first use. Processes are ended by first posting close
 * requests to their windows, then terminating them if they stay. StartExplorerLevel is shared by
 * RunExplorerLevel and ProcessLauncherExplorerLevel and creates a process under a duplicate of the
 * desktop shell's token. CreateAppInstance implements the single-instance mutex.
 */
#include "zulprocesstoolhelp.h"

#include <cwchar>

#include "qvbase/base/debugtrace.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/scopeguard.h"

namespace {

// The result of FindProcessIdByName when no process matched.
constexpr DWORD kNoProcess = 0xFFFFFFFF;

void TraceRaw(const wchar_t* format, DWORD pid, DWORD error) {
  wchar_t text[256];
  // _snwprintf leaves the buffer unterminated when the text fills it, so the last element is set
  // to NUL by hand.
  _snwprintf(text, 255, format, pid, error);
  text[255] = L'\0';
  OutputDebugStringW(text);
}

}  // namespace

void ForEachProcess(HANDLE snapshot, const std::function<bool(const PROCESSENTRY32W&)>& visit) {
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  bool systemSeen = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // Entries without an id are no processes; the first one with an id is System.
    if (entry.th32ProcessID == 0) continue;
    // The first entry with a nonzero id counts as System and is skipped.
    if (!systemSeen) {
      systemSeen = true;
      continue;
    }
    if (!visit(entry)) return;
  }
}

bool ForEachProcess(const std::function<bool(const PROCESSENTRY32W&)>& visit) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  // The guard closes the snapshot on every return. The result is true even when visit stopped
  // early.
  ScopeGuard closeSnapshot([snapshot] { CloseHandle(snapshot); });
  ForEachProcess(snapshot, visit);
  return true;
}

DWORD ZULProcessToolHelp::FindProcessIdByName(const wchar_t* name) {
  DWORD found = kNoProcess;
  // Uses the snapshot the caller stored in the member. The first match in snapshot order wins, and
  // lstrcmpiW compares without regard to case.
  ForEachProcess(snapshot, [&](const PROCESSENTRY32W& entry) {
    if (lstrcmpiW(name, entry.szExeFile) != 0) return true;
    found = entry.th32ProcessID;
    return false;
  });
  return found;
}

bool ZULProcessToolHelp::BuildDeviceMap() {
  // Called with no buffer, it returns the size needed, terminating NULs included.
  const DWORD length = GetLogicalDriveStringsW(0, nullptr);
  if (length == 0) {
    DebugTraceFailure(L"GetLogicalDriveStrings failed");
    return false;
  }
  std::wstring drives(length + 1, L'\0');
  if (GetLogicalDriveStringsW(length, &drives[0]) == 0) {
    DebugTraceFailure(L"GetLogicalDriveStrings failed");
    return false;
  }
  // Each entry reads like "C:\" plus a NUL, four characters apart, and the list ends at an empty
  // entry. QueryDosDeviceW takes the first two characters, e.g. "C:". A drive whose query fails is
  // left out of the map.
  for (size_t at = 0; at + 2 <= drives.size() && drives[at]; at += 4) {
    const std::wstring drive = drives.substr(at, 2);
    wchar_t device[MAX_PATH] = {};
    if (QueryDosDeviceW(drive.c_str(), device, MAX_PATH)) deviceMap[device] = drive;
  }
  return true;
}

bool ZULProcessToolHelp::ConvertDevicePath(std::wstring& path) {
  if (deviceMap.empty() && !BuildDeviceMap()) return false;
  // E.g. "\Device\HarddiskVolume3\Windows\a.exe" has its third backslash at index 23. The prefix
  // is then "\Device\HarddiskVolume3", and with "C:" mapped the result is "C:\Windows\a.exe".
  size_t third = std::wstring::npos;
  for (size_t at = 0, seen = 0; at < path.size(); ++at) {
    if (path[at] == L'\\' && ++seen == 3) {
      third = at;
      break;
    }
  }
  const std::wstring prefix = third == std::wstring::npos ? std::wstring() : path.substr(0, third);
  // operator[] adds an unmapped prefix with an empty drive, which then replaces the prefix with
  // nothing.
  const std::wstring drive = deviceMap[prefix];
  // A path with fewer than three backslashes is left unchanged.
  if (prefix.empty()) return true;
  // Every occurrence is replaced, and the search resumes after the inserted drive.
  for (size_t at = path.find(prefix); at != std::wstring::npos; at = path.find(prefix, at + drive.size()))
    path.replace(at, prefix.size(), drive);
  return true;
}

bool EnablePrivilege(const wchar_t* name, bool enable) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
    DebugTraceFailure(L"OpenProcessToken failed!");
    return false;
  }
  ScopeGuard closeToken([token] { CloseHandle(token); });
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) {
    DebugTraceFailure(L"LookupPrivilegeValue failed!");
    return false;
  }
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) {
    DebugTraceFailure(L"AdjustTokenPrivileges failed!");
    return false;
  }
  return true;
}

namespace {

// Returning TRUE continues the walk over all top-level windows. Each window of the process gets
// both a system close command and WM_CLOSE.
BOOL CALLBACK AskToClose(HWND window, LPARAM pid) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(pid)) {
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

}  // namespace

bool TerminateProcessByPid(DWORD pid) {
  if (pid == 0) {
    OutputDebugStringW(L"Invalid PID (0), returning FALSE\n");
    return false;
  }
  // The process's windows get a chance to close on their own before any termination.
  EnumWindows(AskToClose, static_cast<LPARAM>(pid));
  // The result is ignored; the debug privilege only widens which processes OpenProcess can reach.
  EnablePrivilege(L"SeDebugPrivilege", true);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
  if (!process) {
    TraceRaw(L" Failed to open process with PID: %u, error code: %u\n", pid, GetLastError());
    return false;
  }
  ScopeGuard closeProcess([process] { CloseHandle(process); });
  // A process that ends within 3 s of the close requests counts as ended without being terminated.
  if (WaitForSingleObject(process, 3000) == WAIT_OBJECT_0) return true;
  if (!Sys().terminateProcess(process, 0)) {
    TraceRaw(L"[TerminateProcessByPid] Failed to terminate process with PID: %u, error code: %u\n", pid,
             GetLastError());
    return false;
  }
  // Termination completes asynchronously, so the handle is waited for once more.
  return WaitForSingleObject(process, 3000) == WAIT_OBJECT_0;
}

namespace {

// A primary token of the desktop shell's user; null when there is no shell.
HANDLE DuplicateShellToken() {
  DWORD shellPid = 0;
  // Without a shell window the id stays 0, and no token is made.
  GetWindowThreadProcessId(GetShellWindow(), &shellPid);
  if (shellPid == 0) return nullptr;
  HANDLE shell = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, shellPid);
  if (!shell) return nullptr;
  ScopeGuard closeShell([shell] { CloseHandle(shell); });
  HANDLE shellToken = nullptr;
  if (!OpenProcessToken(shell, TOKEN_DUPLICATE, &shellToken)) return nullptr;
  ScopeGuard closeShellToken([shellToken] { CloseHandle(shellToken); });
  HANDLE token = nullptr;
  // A primary token, because a process is created with it.
  if (!DuplicateTokenEx(shellToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, &token))
    return nullptr;
  return token;
}

}  // namespace

namespace {

// Creates the process under the shell's token; its handle (or null) goes to `process`.
ExplorerLevelRun StartExplorerLevel(const wchar_t* path, const wchar_t* arguments, HANDLE& process) {
  ExplorerLevelRun run;
  process = nullptr;
  HANDLE token = DuplicateShellToken();
  if (!token) {
    // The no-shell path sets no error, so ERROR_NOT_FOUND keeps run.error nonzero.
    run.error = GetLastError() ? GetLastError() : ERROR_NOT_FOUND;
    return run;
  }
  ScopeGuard closeToken([token] { CloseHandle(token); });

  std::wstring folder = path;
  const size_t slash = folder.rfind(L'\\');
  // The working directory is the folder that holds `path`.
  if (slash != std::wstring::npos) folder.erase(slash);
  // The path is quoted so spaces stay within one argument. The command line is passed as a
  // writable buffer.
  std::wstring commandLine = L"\"" + std::wstring(path) + L"\" " + (arguments ? arguments : L"");

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created = {};
  if (!Sys().createProcessWithToken(token, LOGON_WITH_PROFILE, nullptr, &commandLine[0], 0, nullptr, folder.c_str(),
                                    &startup, &created)) {
    run.error = GetLastError();
    return run;
  }
  // Only the process handle is kept, and it passes to the caller, who closes it.
  CloseHandle(created.hThread);
  process = created.hProcess;
  run.started = true;
  run.processId = created.dwProcessId;
  return run;
}

}  // namespace

ExplorerLevelRun RunExplorerLevel(const wchar_t* path, const wchar_t* arguments, DWORD waitMs) {
  HANDLE process = nullptr;
  ExplorerLevelRun run = StartExplorerLevel(path, arguments, process);
  if (!process) return run;
  ScopeGuard closeProcess([process] { CloseHandle(process); });
  const DWORD waited = WaitForSingleObject(process, waitMs);
  // A timeout returns started true, exited false and no error. The process keeps running; only the
  // handle is closed.
  if (waited == WAIT_TIMEOUT) return run;
  if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &run.exitCode)) {
    run.error = GetLastError();
    return run;
  }
  run.exited = true;
  return run;
}

bool ProcessLauncherExplorerLevel(const wchar_t* path, const wchar_t* arguments, bool wait, DWORD* exitCode) {
  if (!wait) {
    HANDLE process = nullptr;
    StartExplorerLevel(path, arguments, process);
    if (process) CloseHandle(process);
    // Without waiting, success only means the process was created.
    return process != nullptr;
  }
  const ExplorerLevelRun run = RunExplorerLevel(path, arguments, INFINITE);
  if (!run.exited) return false;
  if (exitCode) *exitCode = run.exitCode;
  // exitCode is stored whatever its value, but true is returned only for zero.
  return run.exitCode == 0;
}

void BringWindowToForeground(HWND window) {
  const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  const DWORD ownThread = GetCurrentThreadId();
  // Sharing input with the foreground thread lets SetForegroundWindow take effect from this
  // thread.
  AttachThreadInput(ownThread, foregroundThread, TRUE);
  ShowWindow(window, SW_SHOWNORMAL);
  // Topmost followed by not-topmost lifts the window to the top of the z-order without leaving it
  // topmost.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(window);
  AttachThreadInput(ownThread, foregroundThread, FALSE);
}

HANDLE CreateAppInstance(const wchar_t* name, int appId) {
  wchar_t objectName[MAX_PATH] = {};
  // E.g. name "Setup" with appId 2 gives "Setup2", and appId 0 uses the name alone. The zeroed
  // buffer and the MAX_PATH - 1 limit keep the text terminated.
  if (appId != 0)
    _snwprintf(objectName, MAX_PATH - 1, L"%s%d", name, appId);
  else
    _snwprintf(objectName, MAX_PATH - 1, L"%s", name);
  DebugTrace(L" szObjectName = %s ", objectName);

  // A NULL DACL: installers of every user and integrity level see the same mutex.
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, TRUE};

  HANDLE mutex = Sys().createMutex(&attributes, FALSE, objectName);
  // Only a mutex that already existed yields a handle. A newly created one stays open and is not
  // returned.
  if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;

  // The dialog of the installer that already holds the mutex is brought forward.
  if (HWND dialog = FindWindowW(L"CDlgInstall", nullptr)) SwitchToThisWindow(dialog, TRUE);
  return mutex;
}
