// Process and window operations around the installation: finding, closing and
// terminating processes, privileges, device paths, starting programs with the
// desktop shell's token, and bringing a window to the front.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <functional>
#include <map>
#include <string>

// The one walk over a Toolhelp process snapshot: hands every process after the first
// (System, never a program of the installer's) to `visit` until it returns false.
void ForEachProcess(HANDLE snapshot, const std::function<bool(const PROCESSENTRY32W&)>& visit);
// As ForEachProcess, over a fresh snapshot taken and closed here; false when none was taken.
bool ForEachProcess(const std::function<bool(const PROCESSENTRY32W&)>& visit);

// A process query over one Toolhelp snapshot that the caller takes and releases.
class ZULProcessToolHelp {
 public:
  // The id of the first process (after System) named `name`, ignoring case;
  // 0xFFFFFFFF when none matches.
  DWORD FindProcessIdByName(const wchar_t* name);
  // Device name (\Device\HarddiskVolume3) to drive (C:) for every logical drive.
  bool BuildDeviceMap();
  // Rewrites the device prefix of `path` with its drive; an unmapped device loses its prefix.
  bool ConvertDevicePath(std::wstring& path);

  HANDLE snapshot = INVALID_HANDLE_VALUE;
  std::map<std::wstring, std::wstring> deviceMap;
};

// Enables or disables a privilege of the installer's own token.
bool EnablePrivilege(const wchar_t* name, bool enable);
// Asks the process's windows to close, then terminates it after 3 s; true when it ended.
bool TerminateProcessByPid(DWORD pid);
// Starts `path` with `arguments` under the desktop shell's token; with `wait`, true only
// when the program exited with 0 (its code stored through exitCode when given).
bool ProcessLauncherExplorerLevel(const wchar_t* path, const wchar_t* arguments, bool wait, DWORD* exitCode);

// How a program started under the shell's token and waited for at most a time ended.
struct ExplorerLevelRun {
  bool started = false;     // the process was created
  bool exited = false;      // it ended within the time given
  DWORD exitCode = 0;       // its exit code when it ended
  DWORD processId = 0;      // its id when it was started
  DWORD error = 0;          // the system's error when it was not started or not waited for
};
// Starts `path` with `arguments` as ProcessLauncherExplorerLevel does and waits at most
// `waitMs` (INFINITE: without limit). A program still running then is left running.
ExplorerLevelRun RunExplorerLevel(const wchar_t* path, const wchar_t* arguments, DWORD waitMs);
void BringWindowToForeground(HWND window);

// The single-instance mutex: returns its handle when another installer already holds
// it (after handing the focus to that installer's dialog), nullptr otherwise. A newly
// created mutex stays open until the process ends.
HANDLE CreateAppInstance(const wchar_t* name, int appId);
