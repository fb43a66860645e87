// dialog_bench PAYLOAD.7z [runs]: figures of the install dialog under Wine, not a test.
// dialog_bench --start-only [runs]: the start-up figures alone.
//  1. Start-up: from the installer's process start to its first view on screen, as the
//     toolkit traces it (the installer runs under this program as its debugger, which
//     slows its start a little), cold and then warm.
//  2. Responsiveness: the installer unpacks PAYLOAD.7z on its install worker while this
//     program asks the dialog to answer a message every 10 ms; prints the slowest
//     answer and the unpack's time.
// Each is printed next to the floor: the same figure of floor_bench --serve, a program
// that only shows one layered window and runs its message loop (during the install also
// one that presents a progress bar's rectangle every 100 ms, as the dialog does),
// measured in turns with the installer (start-up) or at the same time (answers).
// The display scale is the one the prefix has (LogPixels): the script runs it per scale.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../e2e/e2esupport.h"
#include "childprocess.h"
#include "testinstaller.h"
#include "windowdriver.h"

namespace {

const wchar_t kClientKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The stand-in bootstrapper is not run when WebView2 is registered as present.
void RegisterWebView2() {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kClientKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)) return;
  const wchar_t version[] = L"122.0.2365.46";
  RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
  RegCloseKey(key);
}

// The window of class `windowClass` of process `processId` once it is visible; one
// program of each class runs at a time.
HWND WaitForWindow(const wchar_t* windowClass, DWORD processId, DWORD timeoutMs) {
  for (const ULONGLONG end = GetTickCount64() + timeoutMs; GetTickCount64() < end; Sleep(20)) {
    HWND window = FindWindowW(windowClass, nullptr);
    DWORD owner = 0;
    if (window) GetWindowThreadProcessId(window, &owner);
    if (owner == processId && IsWindowVisible(window)) return window;
  }
  return nullptr;
}

bool Shown(HWND dialog, const wchar_t* name) {
  zultest::AccessibleControl control;
  return zultest::FindAccessibleControl(dialog, name, control) && !(control.state & STATE_SYSTEM_INVISIBLE);
}

// Runs `commandLine` until the first frame of its window of class `windowClass` is on
// screen, then closes that window (a close question answered with OK). Prints the
// traced figure.
void MeasureStart(const std::wstring& commandLine, const wchar_t* windowClass, const char* label) {
  char className[64] = {};
  WideCharToMultiByte(CP_UTF8, 0, windowClass, -1, className, sizeof className, nullptr, nullptr);
  const std::string firstFrame = std::string("first frame of ") + className + " on screen after ";
  zultest::TraceOptions options;
  options.timeoutMs = 120000;
  options.answerBoxesWith = IDOK;
  std::string figure;
  const ULONGLONG launched = GetTickCount64();
  ULONGLONG seen = 0;
  options.onTrace = [&](const std::string& line) {
    const size_t at = line.find(firstFrame);
    if (at == std::string::npos || !figure.empty()) return;
    seen = GetTickCount64();
    figure = line.substr(at + firstFrame.size());
    figure.erase(figure.find_last_not_of("\r\n.") + 1);
    // The view is up: close the window from here (the debugger thread must keep going).
    std::thread([windowClass] {
      HWND window = FindWindowW(windowClass, nullptr);
      if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    }).detach();
  };
  const zultest::TracedRun run = zultest::RunTraced(commandLine, options);
  if (figure.empty()) {
    printf("%s: no first frame traced (start error %lu, exit %lu)\n", label, run.startError, run.exitCode);
    return;
  }
  printf("%s: start to first view on screen: %s (seen by the launcher after %llu ms)\n", label, figure.c_str(),
         seen - launched);
}

// Asks a window to answer a message every 10 ms on a thread of its own, from creation
// to Stop(), and keeps the slowest answer and when it was asked (ms after creation).
class CAnswerProbe {
 public:
  explicit CAnswerProbe(HWND window) : created_(GetTickCount64()), thread_([this, window] { Run(window); }) {}
  ~CAnswerProbe() { Stop(); }
  CAnswerProbe(const CAnswerProbe&) = delete;
  CAnswerProbe& operator=(const CAnswerProbe&) = delete;

  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Print(const char* who) const {
    printf("%s: slowest answer %lu ms (asked %llu ms after the install began) over %lu answers; %lu over 50 ms, "
           "%lu over 100 ms\n",
           who, slowest_, slowestAt_, answers_, over50_, over100_);
  }

 private:
  void Run(HWND window) {
    while (!done_) {
      const ULONGLONG before = GetTickCount64();
      DWORD_PTR result = 0;
      if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 30000, &result)) break;
      const DWORD took = static_cast<DWORD>(GetTickCount64() - before);
      if (took > slowest_) {
        slowest_ = took;
        slowestAt_ = before - created_;
      }
      ++answers_;
      over50_ += took > 50;
      over100_ += took > 100;
      Sleep(10);
    }
  }

  std::atomic<bool> done_{false};
  const ULONGLONG created_;
  ULONGLONG slowestAt_ = 0;
  DWORD slowest_ = 0, answers_ = 0, over50_ = 0, over100_ = 0;
  std::thread thread_;
};

// A floor program's window for the answers, up while the object lives.
class CFloorWindow {
 public:
  explicit CFloorWindow(const std::wstring& commandLine) : process_(commandLine) {
    if (process_.Started()) window_ = WaitForWindow(L"FloorBench", process_.Id(), 60000);
    if (!window_) printf("install: the floor program's window did not come up\n");
  }
  ~CFloorWindow() {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    process_.Wait(10000);
  }
  CFloorWindow(const CFloorWindow&) = delete;
  CFloorWindow& operator=(const CFloorWindow&) = delete;
  HWND Window() const { return window_; }

 private:
  zultest::CChildProcess process_;
  HWND window_ = nullptr;
};

// Installs PAYLOAD through the dialog while timing the window's answers, and those of
// two floor windows (`floorLine`) under the same load at the same time: one that only
// runs its message loop, and one that also presents a progress bar's rectangle every
// 100 ms.
void MeasureInstall(const std::wstring& exe, const std::wstring& floorLine, const std::wstring& report) {
  const CFloorWindow idleFloor(floorLine), progressFloor(floorLine + L" --progress");
  zultest::CChildProcess process(L"\"" + exe + L"\"");
  if (!process.Started()) {
    printf("install: the installer did not start\n");
    return;
  }
  HWND dialog = WaitForWindow(L"CDlgInstall", process.Id(), 60000);
  zultest::AccessibleControl install;
  for (const ULONGLONG end = GetTickCount64() + 30000;
       dialog && !zultest::FindAccessibleControl(dialog, L"BtnInstall", install) && GetTickCount64() < end;)
    Sleep(50);
  if (!dialog || !install.childId) {
    printf("install: no dialog with an install button\n");
    return;
  }
  CAnswerProbe probe(dialog);
  std::unique_ptr<CAnswerProbe> idleProbe(idleFloor.Window() ? new CAnswerProbe(idleFloor.Window()) : nullptr);
  std::unique_ptr<CAnswerProbe> progressProbe(progressFloor.Window() ? new CAnswerProbe(progressFloor.Window())
                                                                     : nullptr);
  const ULONGLONG start = GetTickCount64();
  zultest::DoAccessibleDefaultAction(dialog, install.childId);
  bool completed = false;
  while (!(completed = Shown(dialog, L"BtnStart")) && process.ExitCode() == STILL_ACTIVE &&
         GetTickCount64() - start < 600000)
    Sleep(100);
  const ULONGLONG took = GetTickCount64() - start;
  probe.Stop();
  for (auto* floor : {idleProbe.get(), progressProbe.get()})
    if (floor) floor->Stop();
  PostMessageW(dialog, WM_CLOSE, 0, 0);  // the completion view closes without a question
  if (!process.Wait(30000)) process.Kill(1);
  const std::vector<std::string> lines = e2e::ReportLines(report);
  const bool unpacked = std::find(lines.begin(), lines.end(), "unpacked true") != lines.end();
  printf("install: %s in %.1f s (payload %s)\n", completed ? "completion view" : "NOT completed", took / 1000.0,
         unpacked ? "unpacked" : "NOT unpacked");
  probe.Print("install");
  if (idleProbe) idleProbe->Print("floor, idle, same time");
  if (progressProbe) progressProbe->Print("floor, a progress bar presented every 100 ms, same time");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: dialog_bench PAYLOAD.7z|--start-only [start runs]\n");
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
  // The floor (a program that only shows one layered window) in turns with the
  // installer, so that both see the same load.
  const std::wstring floorLine = L"\"" ZUL_FLOOR_BENCH_EXE L"\" --serve";
  for (int i = 0; i < runs; ++i) {
    MeasureStart(floorLine, L"FloorBench", "floor");
    MeasureStart(L"\"" + exe + L"\"", L"CDlgInstall", i == 0 ? "start (first run)" : "start (warm)");
  }
  if (wcscmp(argv[1], L"--start-only") != 0) MeasureInstall(exe, floorLine, report);
  CoUninitialize();
  return 0;
}
