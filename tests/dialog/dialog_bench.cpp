// dialog_bench PAYLOAD.7z [runs]: figures of the install dialog under Wine, not a test.
//  1. Start-up: from the installer's process start to its first view on screen, as the
//     toolkit traces it (the installer runs under this program as its debugger, which
//     slows its start a little), cold and then warm.
//  2. Responsiveness: the installer unpacks PAYLOAD.7z on its install worker while this
//     program asks the dialog to answer a message every 10 ms; prints the slowest
//     answer and the unpack's time.
// The display scale is the one the prefix has (LogPixels): the script runs it per scale.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../e2e/e2esupport.h"
#include "childprocess.h"
#include "testinstaller.h"
#include "windowdriver.h"

namespace {

const wchar_t kClientKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const char kFirstFrame[] = "first frame of CDlgInstall on screen after ";

// The stand-in bootstrapper is not run when WebView2 is registered as present.
void RegisterWebView2() {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kClientKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)) return;
  const wchar_t version[] = L"122.0.2365.46";
  RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
  RegCloseKey(key);
}

// The dialog of process `processId` once it is visible; one installer runs at a time.
HWND WaitForDialog(DWORD processId, DWORD timeoutMs) {
  for (const ULONGLONG end = GetTickCount64() + timeoutMs; GetTickCount64() < end; Sleep(20)) {
    HWND dialog = FindWindowW(L"CDlgInstall", nullptr);
    DWORD owner = 0;
    if (dialog) GetWindowThreadProcessId(dialog, &owner);
    if (owner == processId && IsWindowVisible(dialog)) return dialog;
  }
  return nullptr;
}

bool Shown(HWND dialog, const wchar_t* name) {
  zultest::AccessibleControl control;
  return zultest::FindAccessibleControl(dialog, name, control) && !(control.state & STATE_SYSTEM_INVISIBLE);
}

// Runs the installer until its first view is on screen, then closes it (the close
// question answered with OK). Prints the traced figure.
void MeasureStart(const std::wstring& exe, const char* label) {
  zultest::TraceOptions options;
  options.timeoutMs = 120000;
  options.answerBoxesWith = IDOK;
  std::string figure;
  const ULONGLONG launched = GetTickCount64();
  ULONGLONG seen = 0;
  options.onTrace = [&](const std::string& line) {
    const size_t at = line.find(kFirstFrame);
    if (at == std::string::npos || !figure.empty()) return;
    seen = GetTickCount64();
    figure = line.substr(at + sizeof kFirstFrame - 1);
    figure.erase(figure.find_last_not_of("\r\n.") + 1);
    // The view is up: close the window from here (the debugger thread must keep going).
    std::thread([] {
      HWND dialog = FindWindowW(L"CDlgInstall", nullptr);
      if (dialog) PostMessageW(dialog, WM_CLOSE, 0, 0);
    }).detach();
  };
  const zultest::TracedRun run = zultest::RunTraced(L"\"" + exe + L"\"", options);
  if (figure.empty()) {
    printf("%s: no first frame traced (start error %lu, exit %lu)\n", label, run.startError, run.exitCode);
    return;
  }
  printf("%s: start to first view on screen: %s (seen by the launcher after %llu ms)\n", label, figure.c_str(),
         seen - launched);
}

// Installs PAYLOAD through the dialog while timing the window's answers.
void MeasureInstall(const std::wstring& exe, const std::wstring& report) {
  zultest::CChildProcess process(L"\"" + exe + L"\"");
  if (!process.Started()) {
    printf("install: the installer did not start\n");
    return;
  }
  HWND dialog = WaitForDialog(process.Id(), 60000);
  zultest::AccessibleControl install;
  for (const ULONGLONG end = GetTickCount64() + 30000;
       dialog && !zultest::FindAccessibleControl(dialog, L"BtnInstall", install) && GetTickCount64() < end;)
    Sleep(50);
  if (!dialog || !install.childId) {
    printf("install: no dialog with an install button\n");
    return;
  }
  std::atomic<bool> done{false};
  DWORD slowest = 0, answers = 0, over100 = 0, over50 = 0;
  std::thread probe([&] {
    while (!done) {
      const ULONGLONG before = GetTickCount64();
      DWORD_PTR result = 0;
      if (!SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 30000, &result)) break;
      const DWORD took = static_cast<DWORD>(GetTickCount64() - before);
      slowest = std::max(slowest, took);
      ++answers;
      over50 += took > 50;
      over100 += took > 100;
      Sleep(10);
    }
  });
  const ULONGLONG start = GetTickCount64();
  zultest::DoAccessibleDefaultAction(dialog, install.childId);
  bool completed = false;
  while (!(completed = Shown(dialog, L"BtnStart")) && process.ExitCode() == STILL_ACTIVE &&
         GetTickCount64() - start < 600000)
    Sleep(100);
  const ULONGLONG took = GetTickCount64() - start;
  done = true;
  probe.join();
  PostMessageW(dialog, WM_CLOSE, 0, 0);  // the completion view closes without a question
  if (!process.Wait(30000)) process.Kill(1);
  const std::vector<std::string> lines = e2e::ReportLines(report);
  const bool unpacked = std::find(lines.begin(), lines.end(), "unpacked true") != lines.end();
  printf("install: %s in %.1f s (payload %s)\n", completed ? "completion view" : "NOT completed", took / 1000.0,
         unpacked ? "unpacked" : "NOT unpacked");
  printf("install: slowest answer %lu ms over %lu answers; %lu over 50 ms, %lu over 100 ms\n", slowest, answers, over50,
         over100);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: dialog_bench PAYLOAD.7z [start runs]\n");
    return 2;
  }
  CoInitialize(nullptr);  // accessibility is COM
  const int runs = argc > 2 ? _wtoi(argv[2]) : 3;
  RegisterWebView2();
  zultest::CTempFolder folder(L"dialog_bench");
  const std::wstring target = folder.File(L"app");
  const std::wstring report = folder.File(L"report.txt");
  PackedResource skinResource{L"ZIP", L"249", {}};
  if (!ReadWholeFile(ZUL_DIALOG_SKIN_ZIP, skinResource.data)) return 1;
  const std::string config = e2e::ConfigScript(target,
                                               "global_product_name = 'Bench'\n"
                                               "global_install_basepath = 'Bench'\n"
                                               "global_main_app_name = 'client.exe'\n"
                                               "global_show_completewindow = true\n"
                                               "global_need_disk_space = '1048576'\n");
  const std::string script = e2e::RecordingScript(
      report,
      "local recordOn = ZULSE_OnInstall\n"
      "function ZULSE_OnInstall()\n"
      "  recordOn()\n"
      "  Report('unpacked', tostring(Lua_UnCompress7z(" + e2e::LuaPath(argv[1]) + ", InstallPath, true)))\n"
      "end\n");
  const std::wstring exe = e2e::BuildTestInstallerWith(
      folder, config, script, {skinResource, e2e::StubBootstrapper(folder, "version=122.0.2365.46")});
  if (exe.empty()) return 1;
  for (int i = 0; i < runs; ++i) MeasureStart(exe, i == 0 ? "start (first run)" : "start (warm)");
  MeasureInstall(exe, report);
  CoUninitialize();
  return 0;
}
