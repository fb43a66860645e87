/*
 * Moves the uninstall out of the folder it removes. HandOverToTemporaryCopy, run by the installed
 * uninstaller, copies its executable and the two chunks into a fresh temporary folder. It starts
 * that copy with switches naming the install folder, its own process id and the inheritable write
 * end of a pipe, then blocks until one DWORD exit code arrives on the pipe. On the copy's side,
 * CHandOver writes the code back and waits for the parent to end, and RemoveInstalledCopy and
 * ScheduleOwnRemoval clear the install folder and the copy's own folder. A deletion that fails now
 * is queued for the next restart, and if that fails it is left to a per-user RunOnce command.
 */
#include "handover.h"

#include <shlwapi.h>

#include <vector>

#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"
#include "qvbase/log/qvbaselog.h"
#include "uninstallexitcodes.h"

// HandOverToTemporaryCopy copies the executable under OwnFileName() rather than the first name
// here, while RemoveInstalledCopy and RemoveCopies delete by these fixed names.
const wchar_t* const kUninstallerFiles[3] = {L"Uninstall.exe", L"Uninst.dar0", L"Uninst.dar1"};
const wchar_t kFromSwitch[] = L"UninstallFrom";
const wchar_t kParentSwitch[] = L"UninstallParent";
const wchar_t kResultSwitch[] = L"UninstallResult";

namespace {

// The name the running uninstaller was started under, so the temporary copy keeps that same name.
std::wstring OwnFileName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return PathFindFileNameW(path);
}

// A folder that did not exist before, under the temporary folder.
std::wstring CreateFreshTempFolder() {
  wchar_t temp[MAX_PATH] = {};
  if (!GetTempPathW(MAX_PATH, temp)) return std::wstring();
  // Names follow ZulUninstall_<pid>_<attempt> under the temporary path, which already ends in a
  // backslash. An existing folder, such as one left from an earlier run with the same pid, moves
  // on to the next attempt. Any other error gives up at once, and after 100 taken names the result
  // is empty.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring folder = std::wstring(temp) + L"ZulUninstall_" + std::to_wstring(GetCurrentProcessId()) +
                                L"_" + std::to_wstring(attempt);
    const int result = Sys().shCreateDirectory(nullptr, folder.c_str());
    if (result == ERROR_SUCCESS) return folder;
    if (result != ERROR_ALREADY_EXISTS && result != ERROR_FILE_EXISTS) {
      LogInfo("cannot create {}: error {}", WideToUtf8(folder), result);
      return std::wstring();
    }
  }
  return std::wstring();
}

// Errors are ignored, and RemoveDirectoryW only succeeds once nothing else is left in the folder.
void RemoveCopies(const std::wstring& folder) {
  for (const wchar_t* name : kUninstallerFiles) Sys().deleteFile((folder + L"\\" + name).c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

bool HandOverToTemporaryCopy(const std::wstring& installFolder, const std::wstring& arguments, unsigned* exitCode) {
  const std::wstring copyFolder = CreateFreshTempFolder();
  if (copyFolder.empty()) return false;
  // Until the child has started, every failure return removes the partial copy; the guard is
  // dismissed once the start succeeds.
  ScopeGuard removeCopies([&copyFolder] { RemoveCopies(copyFolder); });
  const std::wstring names[3] = {OwnFileName(), kUninstallerFiles[1], kUninstallerFiles[2]};
  for (const std::wstring& name : names) {
    const std::wstring from = installFolder + L"\\" + name, to = copyFolder + L"\\" + name;
    // TRUE makes the copy fail if the target exists, which the fresh folder should rule out.
    if (!Sys().copyFile(from.c_str(), to.c_str(), TRUE)) {
      LogInfo("copy of {} to {} failed: error {}", WideToUtf8(from), WideToUtf8(to), GetLastError());
      return false;
    }
  }

  // Both pipe ends are created inheritable, and the read end is then made non-inheritable, so the
  // child inherits only the write end. The handle's numeric value travels on the child's command
  // line. The buffer is sized for the one DWORD.
  SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherited, sizeof(DWORD))) {
    LogInfo("result pipe failed: error {}", GetLastError());
    return false;
  }
  ScopeGuard closeRead([readEnd] { CloseHandle(readEnd); });
  // Captured by reference because writeEnd is closed and set to null after the start, and the
  // guard must then do nothing.
  ScopeGuard closeWrite([&writeEnd] {
    if (writeEnd) CloseHandle(writeEnd);
  });
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  // The result is the quoted copy path, then /UninstallFrom with the quoted install folder,
  // /UninstallParent with this pid, /UninstallResult with the handle value, and finally the
  // caller's own arguments.
  std::wstring commandLine = L"\"" + copyFolder + L"\\" + names[0] + L"\" /" + kFromSwitch + L" \"" + installFolder +
                             L"\" /" + kParentSwitch + L" " + std::to_wstring(GetCurrentProcessId()) + L" /" +
                             kResultSwitch + L" " + std::to_wstring(reinterpret_cast<ULONG_PTR>(writeEnd)) + L" " +
                             arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // The copy works in its own folder, so that the install folder is nobody's current one.
  if (!Sys().createProcess(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, copyFolder.c_str(), &startup,
                           &process)) {
    LogInfo("starting {} failed: error {}", WideToUtf8(commandLine), GetLastError());
    return false;
  }
  // Once started, the child runs from the temporary folder, so its files must not be deleted here.
  removeCopies.Dismiss();
  CloseHandle(process.hThread);
  ScopeGuard closeProcess([&process] { CloseHandle(process.hProcess); });
  // The parent's copy of the write end must be closed. Otherwise ReadFile below would never see
  // end-of-file when the child exits without writing, and it would block forever.
  CloseHandle(writeEnd);
  writeEnd = nullptr;

  DWORD code = kUninstallFailed, read = 0;
  // Returns once the child has written its four bytes or every write end is closed.
  if (!ReadFile(readEnd, &code, sizeof(code), &read, nullptr) || read != sizeof(code)) {
    // The copy ended without a report (a script error or os.exit): its own exit code tells.
    WaitForSingleObject(process.hProcess, INFINITE);
    if (!GetExitCodeProcess(process.hProcess, &code)) code = kUninstallFailed;
  }
  *exitCode = code;
  return true;
}

// SYNCHRONIZE is enough for the wait in ReportAndWaitForParent. A failed open leaves parent_ null,
// which that wait treats as already gone.
CHandOver::CHandOver(DWORD parentId, HANDLE resultPipe)
    : parent_(Sys().openProcess(SYNCHRONIZE, FALSE, parentId)), resultPipe_(resultPipe) {
  if (!parent_) LogInfo("installed uninstaller {} not opened: error {}", parentId, GetLastError());
}

CHandOver::~CHandOver() {
  if (parent_) CloseHandle(parent_);
  if (resultPipe_) CloseHandle(resultPipe_);
}

// The pipe is closed even when the write fails. The parent's read then ends, and it falls back to
// waiting for this process's exit code. Because resultPipe_ is set to null, a second call reports
// nothing and only waits.
bool CHandOver::ReportAndWaitForParent(unsigned exitCode, DWORD waitMs) {
  if (resultPipe_) {
    const DWORD code = exitCode;
    DWORD written = 0;
    if (!WriteFile(resultPipe_, &code, sizeof(code), &written, nullptr))
      LogInfo("result {} not reported: error {}", exitCode, GetLastError());
    CloseHandle(resultPipe_);
    resultPipe_ = nullptr;
  }
  return !parent_ || WaitForSingleObject(parent_, waitMs) == WAIT_OBJECT_0;
}

// The value name is "ZulUninstall " plus the folder's last component, so two folders with the same
// last name share one value and the later write wins. The logged status is the raw LSTATUS.
bool RemoveFolderAtNextLogon(const std::wstring& folder) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring command = L"\"" + std::wstring(system) + L"\\cmd.exe\" /c rd /s /q \"" + folder + L"\"";
  const std::wstring name = std::wstring(L"ZulUninstall ") + PathFindFileNameW(folder.c_str());
  HKEY key = nullptr;
  LSTATUS status = Sys().regCreateKeyEx(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    status = Sys().regSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  LogInfo("RunOnce \"{}\" = {}: {}", WideToUtf8(name), WideToUtf8(command), status);
  return status == ERROR_SUCCESS;
}

// A path whose attributes cannot be read counts as done, so a file already gone is not an error.
// RemoveDirectoryW only removes an empty folder; a non-empty one is queued instead.
// MOVEFILE_DELAY_UNTIL_REBOOT with a null target needs administrator rights.
bool DeleteNowOrAtRestart(const std::wstring& path, bool isFolder) {
  const bool gone = isFolder ? RemoveDirectoryW(path.c_str()) : Sys().deleteFile(path.c_str());
  if (gone || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  if (Sys().moveFileEx(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    LogInfo("{} is deleted at the next restart", WideToUtf8(path));
    return true;
  }
  LogInfo("{} cannot be queued for the next restart: error {}", WideToUtf8(path), GetLastError());
  return false;
}

// Putting the call before && makes every file be tried even after one fails. The folder is tried
// last, after its files. If anything could neither be deleted nor queued, the whole folder goes to
// RunOnce, and the result is false even when that command is written.
bool RemoveInstalledCopy(const std::wstring& installFolder) {
  bool queued = true;
  for (const wchar_t* name : kUninstallerFiles)
    queued = DeleteNowOrAtRestart(installFolder + L"\\" + name, false) && queued;
  queued = DeleteNowOrAtRestart(installFolder, true) && queued;
  if (queued) return true;
  RemoveFolderAtNextLogon(installFolder);
  return false;
}

void ScheduleOwnRemoval(const std::wstring& ownFolder) {
  // The running program cannot delete itself: every file waits for the restart, the
  // folder after them.
  bool queued = true;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((ownFolder + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    ScopeGuard close([search] { FindClose(search); });
    do {
      // Subfolders are skipped, so only top-level files are queued. A folder queued for deletion
      // at restart is removed only if it is empty by then.
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const std::wstring path = ownFolder + L"\\" + entry.cFileName;
      queued = Sys().moveFileEx(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) && queued;
    } while (FindNextFileW(search, &entry));
  }
  // The folder itself is queued only when every file was.
  queued = queued && Sys().moveFileEx(ownFolder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  if (queued) {
    LogInfo("{} is deleted at the next restart", WideToUtf8(ownFolder));
    return;
  }
  LogInfo("{} cannot be queued for the next restart: error {}", WideToUtf8(ownFolder), GetLastError());
  RemoveFolderAtNextLogon(ownFolder);
}
