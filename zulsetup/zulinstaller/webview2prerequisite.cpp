/*
 * Makes sure a WebView2 Runtime at or above kTarget is registered. EnsureWebView2Runtime reads the
 * registration from HKLM's 32-bit view and from HKCU. When the runtime is missing or older, it
 * extracts the embedded bootstrapper to the temp folder, runs it silently and polls the
 * registration until it appears or is current. A missing runtime gets one attempt and an upgrade
 * three, and the registration is rechecked before each attempt. StartWebView2Worker runs all of
 * this on a thread that posts the phases to the window, then WM_WEBVIEW2_READY or WM_INSTALL_ABORT
 * with the result and detail code.
 */
#include "webview2prerequisite.h"

#include "zulshared/configtable.h"
#include "installmessages.h"
#include "installmgr.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/resourcebytes.h"
#include "qvbase/base/textconv.h"
#include "qvbase/base/syscalls.h"

namespace {

// The minimum Runtime version: a registered version below it, or one that does not parse, counts
// as needing an upgrade.
const wchar_t kTarget[] = L"122.0.2365.46";
const wchar_t kClientKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr int kBootstrapperId = 251;
// Six checks one second apart give the registration up to five seconds to appear after the
// bootstrapper exits.
constexpr int kVerificationChecks = 6;
constexpr DWORD kVerificationWaitMs = 1000;

#define TRACE(format, ...) TraceInstallMgr(__func__, __LINE__, format, ##__VA_ARGS__)

const wchar_t* RootName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? L"HKLM" : L"HKCU"; }
const wchar_t* ViewName(REGSAM view) { return view & KEY_WOW64_32KEY ? L"32-bit" : L"default"; }
const wchar_t* OrNone(const std::wstring& text) { return text.empty() ? L"none" : text.c_str(); }

// A runtime that is registered and at the target.
bool TargetReached(std::wstring& version) {
  // Also refreshes `version` with what is registered now, which the retry loop's traces print.
  return IsWebView2RuntimeInstalled(&version) && !NeedsWebView2Upgrade(version);
}

}  // namespace

// Accepts exactly four dot-separated decimal runs, each at most 0xFFFFFFFF: "122.0.2365.46" gives
// {122,0,2365,46}, while "1.2.3", "122..1.2", a fifth part, signs or spaces fail. On failure,
// `numbers` may be partly written.
bool ParseFourPartVersion(const std::wstring& text, DWORD numbers[4]) {
  if (text.empty()) return false;
  unsigned long long current = 0;
  int dots = 0;
  bool hasDigit = false;
  for (wchar_t c : text) {
    if (c >= L'0' && c <= L'9') {
      current = current * 10 + (c - L'0');
      // Checked after every digit, so a part never exceeds 32 bits even though `current` is
      // 64-bit.
      if (current > 0xFFFFFFFFull) return false;
      hasDigit = true;
    } else if (c == L'.') {
      if (!hasDigit || dots == 3) return false;
      numbers[dots++] = static_cast<DWORD>(current);
      current = 0;
      hasDigit = false;
    } else {
      return false;
    }
  }
  if (!hasDigit || dots != 3) return false;
  numbers[3] = static_cast<DWORD>(current);
  return true;
}

bool NeedsWebView2Upgrade(const std::wstring& version) {
  DWORD have[4], target[4];
  if (!ParseFourPartVersion(version, have) || !ParseFourPartVersion(kTarget, target)) return true;
  for (int i = 0; i < 4; ++i) {
    if (have[i] != target[i]) return have[i] < target[i];
  }
  return false;
}

bool QueryWebView2RegistryVersion(HKEY root, REGSAM viewFlag, std::wstring& version) {
  const wchar_t* rootName = RootName(root);
  DebugTrace(L"[WebView2] Registry check begin: root=%s, view=%s, key=%s, value=%s\r\n", rootName,
             ViewName(viewFlag), kClientKey, L"pv");
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExW(root, kClientKey, 0, KEY_QUERY_VALUE | viewFlag, &key);
  if (opened != ERROR_SUCCESS) {
    DebugTrace(L"[WebView2] RegOpenKeyExW failed: root=%s, view=%s, status=%ld\r\n", rootName, ViewName(viewFlag),
               opened);
    return false;
  }
  ScopeGuard closeKey([&key] {
    if (key) RegCloseKey(key);
  });
  DebugTrace(L"[WebView2] RegOpenKeyExW succeeded: root=%s, view=%s\r\n", rootName, ViewName(viewFlag));

  DWORD type = 0, bytes = 0;
  // The first query only sizes the value; fewer than two bytes cannot hold a single wide
  // character.
  LONG status = RegQueryValueExW(key, L"pv", nullptr, &type, nullptr, &bytes);
  if (status != ERROR_SUCCESS || type != REG_SZ || bytes <= 1) {
    DebugTrace(L"[WebView2] Query version metadata failed or invalid: root=%s, status=%ld, type=%lu, bytes=%lu\r\n",
               rootName, status, type, bytes);
    return false;
  }
  DebugTrace(L"[WebView2] Version metadata: root=%s, type=REG_SZ, bytes=%lu\r\n", rootName, bytes);
  // One unit more than the data holds: an unterminated value still ends in a NUL.
  std::wstring data(bytes / 2 + 1, L'\0');
  // `read` starts at the size just reported, so a value that grew between the two queries makes
  // this call fail instead of overrunning the buffer.
  DWORD read = bytes;
  status = RegQueryValueExW(key, L"pv", nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &read);
  // Closed and nulled here, so the guard does nothing on the later returns.
  RegCloseKey(key);
  key = nullptr;
  if (status != ERROR_SUCCESS || type != REG_SZ) {
    DebugTrace(L"[WebView2] Reading version data failed: root=%s, status=%ld, type=%lu\r\n", rootName, status, type);
    return false;
  }
  // Passing c_str stops the text at the first NUL, so neither the value's own terminator nor the
  // extra unit becomes part of it.
  const std::wstring text = TrimWhiteSpace(data.c_str());
  DWORD numbers[4];
  if (ParseFourPartVersion(text, numbers) && (numbers[0] | numbers[1] | numbers[2] | numbers[3]) != 0) {
    DebugTrace(L"[WebView2] Valid Runtime registration found: root=%s, version=%s\r\n", rootName, text.c_str());
    version = text;
    return true;
  }
  DebugTrace(L"[WebView2] Version value is invalid: root=%s, version='%s'\r\n", rootName, text.c_str());
  return false;
}

bool IsWebView2RuntimeInstalled(std::wstring* version) {
  TRACE(L"[WebView2] IsWebView2RuntimeInstalled begin.\r\n");
  std::wstring machine, user;
  const bool machineValid = QueryWebView2RegistryVersion(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, machine);
  const bool userValid = QueryWebView2RegistryVersion(HKEY_CURRENT_USER, 0, user);
  if (!machineValid && !userValid) {
    if (version) version->clear();
    TRACE(L"[WebView2] Runtime was not found in HKCU or HKLM.\r\n");
    return false;
  }
  // When both registrations are valid, the machine one is used.
  const std::wstring& selected = machineValid ? machine : user;
  if (version) *version = selected;
  TRACE(L"[WebView2] Runtime selected=%s (%s), HKLM=%s, HKCU=%s, upgradeTarget=%s.\r\n", selected.c_str(),
        machineValid ? L"HKLM" : L"HKCU", machineValid ? machine.c_str() : L"none",
        userValid ? user.c_str() : L"none", kTarget);
  return true;
}

// Returns WebView2NotNeeded, WebView2Ready or a failure code. `detail` is 0 on success, or else
// the last attempt's Win32 error or bootstrapper exit code. The callback gets phase 0 before the
// check and phase 1 before installing.
int EnsureWebView2Runtime(DWORD* detailCode, WebView2ProgressCallback callback, void* context) {
  DWORD unused = 0;
  DWORD& detail = detailCode ? *detailCode : unused;
  TRACE(L"[WebView2] EnsureWebView2Runtime begin.\r\n");
  detail = 0;
  // Only the configuration's false drops the prerequisite: installers made before the key need it.
  if (ConfigTable::IsSet("global_webview2_required") && !ConfigTable::ReadFlag("global_webview2_required")) {
    TRACE(L"[WebView2] Not required: global_webview2_required is false.\r\n");
    return WebView2NotNeeded;
  }
  if (callback) callback(context, 0);

  std::wstring version;
  const bool installed = IsWebView2RuntimeInstalled(&version);
  if (installed && !NeedsWebView2Upgrade(version)) {
    TRACE(L"[WebView2] No upgrade is needed; Runtime version=%s.\r\n", version.c_str());
    return WebView2NotNeeded;
  }
  TRACE(L"[WebView2] %s, detected=%s, upgradeTarget=%s.\r\n",
        installed ? L"Required Runtime upgrade" : L"Required Runtime installation", OrNone(version), kTarget);
  if (callback) callback(context, 1);

  const int limit = installed ? 3 : 1;
  // Every pass of the loop overwrites this, since limit is at least 1.
  int result = WebView2ExtractFailed;
  for (int attempt = 1; attempt <= limit; ++attempt) {
    // Before each attempt, an upgrade first checks whether the runtime has reached the target, and
    // returns Ready without running the bootstrapper.
    if (installed && TargetReached(version)) {
      detail = 0;
      TRACE(L"[WebView2] Runtime reached target before attempt %d, version=%s.\r\n", attempt, version.c_str());
      return WebView2Ready;
    }
    TRACE(L"[WebView2] Bootstrapper attempt %d/%d begins.\r\n", attempt, limit);
    result = InstallWebView2RuntimeOnce(installed, attempt, &detail);
    if (result == WebView2Ready) return WebView2Ready;
    TRACE(L"[WebView2] Bootstrapper attempt %d/%d failed: result=%d, detailCode=%lu.\r\n", attempt, limit, result,
          detail);
  }
  // One last check after the final failed attempt; success clears detail.
  if (installed && TargetReached(version)) {
    detail = 0;
    TRACE(L"[WebView2] Runtime reached target after final attempt, version=%s.\r\n", version.c_str());
    return WebView2Ready;
  }
  TRACE(L"[WebView2] Runtime prerequisite failed after %d attempt(s): result=%d, detailCode=%lu.\r\n", limit, result,
        detail);
  // An upgrade reports WebView2UpgradeFailed whichever step failed; a fresh install reports the
  // last attempt's own code.
  return installed ? WebView2UpgradeFailed : result;
}

namespace {

// A failed step of an upgrade still counts as an upgrade failure while a runtime is registered.
int FailedStep(bool upgrade, int result, DWORD error) {
  // The registry query traces and may change the last error, so `error` is restored afterwards for
  // the caller.
  const int code = upgrade && IsWebView2RuntimeInstalled(nullptr) ? WebView2UpgradeFailed : result;
  SetLastError(error);
  return code;
}

}  // namespace

// One extract, run and verify cycle; `attempt` gives each attempt's temp file its own name.
int InstallWebView2RuntimeOnce(bool upgrade, int attempt, DWORD* detailCode) {
  DWORD unused = 0;
  DWORD& detail = detailCode ? *detailCode : unused;
  std::wstring path;
  if (!ExtractWebView2Bootstrapper(path, attempt)) {
    const DWORD error = GetLastError();
    TRACE(L"[WebView2] Bootstrapper extraction failed, error=%lu.\r\n", error);
    detail = error;
    return FailedStep(upgrade, WebView2ExtractFailed, error);
  }
  TRACE(L"[WebView2] Bootstrapper extraction succeeded: path=%s.\r\n", path.c_str());

  DWORD exitCode = 0;
  if (!RunWebView2Bootstrapper(path, exitCode)) {
    const DWORD error = GetLastError();
    TRACE(L"[WebView2] Bootstrapper launch/wait failed, error=%lu.\r\n", error);
    detail = error;
    DeleteWebView2Bootstrapper(path);
    return FailedStep(upgrade, WebView2LaunchFailed, error);
  }
  // From here detail holds the bootstrapper's exit code, unless verification replaces a zero code
  // below.
  detail = exitCode;
  TRACE(L"[WebView2] Bootstrapper finished, exitCode=%lu; starting registration verification.\r\n", exitCode);

  std::wstring version;
  bool found = false, upgraded = false;
  for (int check = 1; check <= kVerificationChecks; ++check) {
    TRACE(L"[WebView2] Registration verification attempt %d/%d.\r\n", check, kVerificationChecks);
    found = IsWebView2RuntimeInstalled(&version);
    upgraded = upgrade && found && !NeedsWebView2Upgrade(version);
    // A fresh install succeeds once any valid registration appears; an upgrade also needs that
    // registration at the target.
    if (found && (!upgrade || upgraded)) {
      TRACE(L"[WebView2] Runtime verification succeeded on attempt %d, version=%s, upgraded=%d.\r\n", check,
            version.c_str(), upgraded ? 1 : 0);
      break;
    }
    if (check < kVerificationChecks) {
      TRACE(L"[WebView2] Runtime registration or upgrade is not visible yet; waiting %lu ms.\r\n",
            kVerificationWaitMs);
      Sleep(kVerificationWaitMs);
    }
  }
  // Deleted before the outcome is judged, so every path after a successful launch removes the temp
  // file.
  DeleteWebView2Bootstrapper(path);

  if (!found) {
    TRACE(L"[WebView2] Installation failed: Runtime registration was not found after verification, exitCode=%lu.\r\n",
          exitCode);
    // A zero exit code would report no cause, so ERROR_NOT_FOUND gives the abort a nonzero detail;
    // the same holds for ERROR_REVISION_MISMATCH below.
    if (exitCode == 0) detail = ERROR_NOT_FOUND;
    return WebView2NotRegistered;
  }
  if (upgrade && !upgraded) {
    TRACE(L"[WebView2] Upgrade did not reach %s (detected=%s, exitCode=%lu).\r\n", kTarget, version.c_str(),
          exitCode);
    if (exitCode == 0) detail = ERROR_REVISION_MISMATCH;
    return WebView2UpgradeFailed;
  }
  TRACE(L"[WebView2] EnsureWebView2Runtime completed successfully: version=%s, exitCode=%lu.\r\n", version.c_str(),
        exitCode);
  return WebView2Ready;
}

namespace {

// Writes all of `data` to `file`; on failure the last error tells why.
bool WriteAll(HANDLE file, const BYTE* data, DWORD size) {
  // Loops because a write may take fewer bytes than asked; each pass starts at the first unwritten
  // byte.
  DWORD remaining = size;
  while (remaining > 0) {
    DWORD written = 0;
    if (!Sys().writeFile(file, data + (size - remaining), remaining, &written, nullptr) || written == 0) {
      // A write that reports success yet takes nothing would loop forever, so it stops here; with
      // no error set, it becomes ERROR_WRITE_FAULT.
      const DWORD error = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
      TraceInstallMgr("ExtractWebView2Bootstrapper", __LINE__,
                      L"[WebView2] WriteFile failed: remainingBytes=%lu, writtenBytes=%lu, error=%lu.\r\n", remaining,
                      written, error);
      SetLastError(error);
      return false;
    }
    remaining -= written;
  }
  return true;
}

}  // namespace

bool ExtractWebView2Bootstrapper(std::wstring& path, int attempt) {
  TRACE(L"[WebView2] Extract bootstrapper begin: resourceId=%u, resourceType=RCDATA.\r\n", kBootstrapperId);
  const BYTE* data = nullptr;
  DWORD size = 0;
  const ResourceFailure failure =
      LoadResourceBytes(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kBootstrapperId), RT_RCDATA, &data, &size);
  // A resource that cannot be loaded and one that is present but unusable get different errors,
  // which reach the abort as detail.
  if (failure == ResourceFailure::kNotLoaded) {
    TRACE(L"[WebView2] Loading embedded bootstrapper resource failed.\r\n");
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  if (failure != ResourceFailure::kNone) {
    TRACE(L"[WebView2] Embedded bootstrapper resource data is invalid: address=%p, bytes=%lu.\r\n", data, size);
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }

  wchar_t folder[MAX_PATH + 1] = {};
  // GetTempPathW returns 0 on failure, or the needed size when MAX_PATH is too small; both stop
  // the extraction.
  const DWORD length = GetTempPathW(MAX_PATH, folder);
  if (length == 0 || length > MAX_PATH) {
    const DWORD error = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    TRACE(L"[WebView2] GetTempPathW failed: returnedLength=%lu, error=%lu.\r\n", length, error);
    SetLastError(error);
    return false;
  }
  TRACE(L"[WebView2] Embedded bootstrapper resource loaded: bytes=%lu, tempDirectory=%s.\r\n", size, folder);
  wchar_t name[2 * MAX_PATH];
  // The process id and attempt keep retries and concurrent runs on separate files, and
  // CREATE_ALWAYS overwrites a leftover of the same name. The last element is set by hand because
  // _snwprintf leaves a truncated result unterminated.
  _snwprintf(name, 2 * MAX_PATH - 1, L"%sSylvaneWebView2Setup_%lu_%d.exe", folder, GetCurrentProcessId(), attempt);
  name[2 * MAX_PATH - 1] = L'\0';
  path = name;

  HANDLE file = Sys().createFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    TRACE(L"[WebView2] CreateFileW for temporary bootstrapper failed: path=%s, error=%lu.\r\n", path.c_str(), error);
    SetLastError(error);
    return false;
  }
  TRACE(L"[WebView2] Writing bootstrapper resource to temporary file: path=%s, bytes=%lu.\r\n", path.c_str(), size);
  bool ok = WriteAll(file, data, size);
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  // A failed flush counts as a failed extraction, and the partial file is deleted like a failed
  // write.
  if (ok && !FlushFileBuffers(file)) {
    error = GetLastError();
    ok = false;
    TRACE(L"[WebView2] FlushFileBuffers failed: path=%s, error=%lu.\r\n", path.c_str(), error);
  }
  // Closed on every path before the file is run or deleted, since the handle was opened with no
  // sharing.
  CloseHandle(file);
  if (ok) {
    TRACE(L"[WebView2] Bootstrapper extraction completed: path=%s, bytes=%lu.\r\n", path.c_str(), size);
    return true;
  }
  TRACE(L"[WebView2] Bootstrapper extraction failed; deleting partial file: path=%s, error=%lu.\r\n", path.c_str(),
        error);
  Sys().deleteFile(path.c_str());
  SetLastError(error);
  return false;
}

bool RunWebView2Bootstrapper(const std::wstring& path, DWORD& exitCode) {
  // The path is quoted so spaces in the temp folder cannot split the command line; the string
  // stays mutable because CreateProcessW may modify its buffer.
  std::wstring commandLine = L"\"" + path + L"\" /silent /install";
  TRACE(L"[WebView2] Launch bootstrapper begin: application=%s, commandLine=%s.\r\n", path.c_str(),
        commandLine.c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!Sys().createProcess(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    const DWORD error = GetLastError();
    TRACE(L"[WebView2] CreateProcessW failed: error=%lu.\r\n", error);
    SetLastError(error);
    return false;
  }
  TRACE(L"[WebView2] Bootstrapper process created: processId=%lu; waiting for completion.\r\n",
        process.dwProcessId);
  // The thread handle is closed at once; the guard closes the process handle on every return.
  CloseHandle(process.hThread);
  ScopeGuard closeProcess([&process] { CloseHandle(process.hProcess); });
  // Blocks this worker thread, with no timeout, until the bootstrapper exits.
  const DWORD waited = WaitForSingleObject(process.hProcess, INFINITE);
  if (waited != WAIT_OBJECT_0) {
    const DWORD error = GetLastError();
    TRACE(L"[WebView2] WaitForSingleObject failed: waitResult=%lu, error=%lu.\r\n", waited, error);
    SetLastError(error);
    return false;
  }
  if (!GetExitCodeProcess(process.hProcess, &exitCode)) {
    const DWORD error = GetLastError();
    TRACE(L"[WebView2] GetExitCodeProcess failed: error=%lu.\r\n", error);
    SetLastError(error);
    return false;
  }
  TRACE(L"[WebView2] Bootstrapper process exited: processId=%lu, exitCode=%lu.\r\n", process.dwProcessId, exitCode);
  return true;
}

void DeleteWebView2Bootstrapper(const std::wstring& path) {
  if (path.empty()) {
    TRACE(L"[WebView2] Temporary bootstrapper cleanup skipped: path is empty.\r\n");
    return;
  }
  TRACE(L"[WebView2] Deleting temporary bootstrapper: path=%s.\r\n", path.c_str());
  if (Sys().deleteFile(path.c_str())) {
    TRACE(L"[WebView2] Temporary bootstrapper deleted immediately.\r\n");
    return;
  }
  TRACE(L"[WebView2] DeleteFileW failed: error=%lu; scheduling deletion after reboot.\r\n", GetLastError());
  // A file that cannot be deleted now is scheduled for deletion at the next reboot; failures here
  // are only traced.
  if (Sys().moveFileEx(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
    TRACE(L"[WebView2] Temporary bootstrapper scheduled for deletion after reboot.\r\n");
  else
    TRACE(L"[WebView2] MoveFileExW delayed deletion failed: error=%lu.\r\n", GetLastError());
}

namespace {

// Forwards EnsureWebView2Runtime's phase 0 or 1 as the wParam of WM_WEBVIEW2_PHASE, which
// OnWMWebView2Phase reads as a stage.
void PostPhase(void* window, int phase) {
  if (window) PostMessageW(static_cast<HWND>(window), WM_WEBVIEW2_PHASE, phase, 0);
}

unsigned __stdcall WebView2Worker(void* window) {
  DWORD detail = 0;
  const int result = EnsureWebView2Runtime(&detail, PostPhase, window);
  // Both NotNeeded and Ready let the install go on; any other result reaches the window as
  // WM_INSTALL_ABORT, with the result in wParam and the detail in lParam.
  if (result == WebView2NotNeeded || result == WebView2Ready)
    PostMessageW(static_cast<HWND>(window), WM_WEBVIEW2_READY, 0, 0);
  else
    PostMessageW(static_cast<HWND>(window), WM_INSTALL_ABORT, result, detail);
  return 0;
}

}  // namespace

// The window is both the thread's argument and the window that receives the abort when the thread
// cannot start.
bool StartWebView2Worker(HWND window) { return StartWorkerThread(WebView2Worker, window, window); }
