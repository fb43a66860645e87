// Entry point: start-up checks, the two chunks, the single-instance mutex, and the
// two runs: silent, or through the install dialog.
#include "zulinstaller.h"

#include <windows.h>
#include <gdiplus.h>

#include <cwchar>
#include <memory>

#include "zulshared/commandline.h"
#include "zulshared/configtable.h"
#include "dlginstall.h"
#include "installmessages.h"
#include "installmgr.h"
#include "zulshared/producttexts.h"
#include "zulshared/skinnedrun.h"
#include "qvbase/http/chttpclient.h"
#include "qvbase/log/qvbaselog.h"
#include "qvbase/stat/qvstatmodule.h"
#include "systemcheck.h"
#include "webview2prerequisite.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/exitcodes.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "utility/base/zulprocesstoolhelp.h"
#include "utility/zularchive/payloaddigest.h"
#include "utility/zulscriptengine/core/enginetexts.h"
#include "utility/zulscriptengine/core/zulscriptengine.h"

HWND listenWindow = nullptr;

namespace {

const wchar_t kDefaultMutexName[] = L"Global\\{A043B702-166A-4FB8-9733-E2BC4713F36F}";

// Installers are started from download folders, where anyone may drop a DLL named
// like a system one: look for implicitly loaded libraries in System32 only.
void RestrictDllSearch() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
}

// A box of the engine's before any window exists, under the notice caption.
void ShowNotice(const std::wstring& text, UINT icon) {
  MessageBoxW(nullptr, text.c_str(), CEngineTexts::Instance().Text(TextId::kCaptionNotice).c_str(), icon);
}

int Refuse(TextId text) {
  ShowNotice(CEngineTexts::Instance().Text(text), MB_ICONWARNING);
  return kExitUnsupportedSystem;
}

bool IsSilentRun(const CommandLineArgs& args) {
  const auto silent = args.find(L"InstallSlience");
  const bool commandSilent = silent != args.end() && silent->second == L"true";
  const bool enabled = ConfigTable::ReadFlag("global_enable_ss_install");
  return commandSilent || (enabled && ConfigTable::ReadFlag("global_ss_install"));
}

// A payload that its digest record finds missing or cut short, or a record that cannot be
// read, means a damaged download: said before anything asks the user for choices.
bool RefusedAsDamaged(bool silent) {
  std::wstring failure;
  if (!FindIncompletePayload(GetModuleHandleW(nullptr), &failure)) return false;
  DebugTrace(L"Installer damaged: %s.\r\n", failure.c_str());
  if (!silent) ShowNotice(CEngineTexts::Instance().Text(TextId::kDamagedInstaller), MB_ICONERROR);
  return true;
}

int RefuseUnsafeInstall(DWORD error, bool silent) {
  if (!silent) ShowNotice(UnsafeInstallText(error), MB_ICONERROR);
  return kExitUnsafeInstall;
}

int RunSilent() {
  ConfigTable::WriteFlag("global_ss_install", true);
  DebugTrace(L"global_ss_install==true ~!\r\n");
  DebugTrace(L"start ss install!");
  ConfigTable::WriteText("InstallPath", ConfigTable::ReadText("global_install_path"));

  DWORD detailCode = 0;
  const int prerequisite = EnsureWebView2Runtime(&detailCode, nullptr, nullptr);
  if (prerequisite != WebView2NotNeeded && prerequisite != WebView2Ready) {
    DebugTrace(L"[InstallFlow] WebView2 prerequisite failed: result=%d, detailCode=%lu.\r\n", prerequisite,
               detailCode);
    CoUninitialize();
    ScheduleLogRemoval();
    return kExitPrerequisiteFailed;
  }
  DebugTrace(L"[InstallFlow] WebView2 prerequisite is ready; starting client installation.\r\n");

  CInstallMgr& manager = CInstallMgr::Instance();
  if (manager.InstallBefore() != ERROR_SUCCESS) {
    CoUninitialize();
    ScheduleLogRemoval();
    return kExitUnsafeInstall;
  }
  manager.InstallOn();
  manager.InstallCompleteBefore();
  manager.InstallCompleteAfter();
  SendMessageW(listenWindow, WM_INSTALL_OK, 0, 0);
  CoUninitialize();
  ScheduleLogRemoval();
  return kExitInstalled;
}

// A window that cannot show is a broken installer, never an installation: the user is
// told, the trace and the log file have the cause with its file and line.
int RefuseWithoutWindow() {
  const CEngineTexts& texts = CEngineTexts::Instance();
  MessageBoxW(nullptr, texts.Text(TextId::kNoWindow).c_str(), texts.Text(TextId::kCaptionNotice).c_str(),
              MB_ICONERROR);
  return kExitNoWindow;
}

// The install dialog's run on this thread until the window is gone, then the shutdown
// in its order. Returns the exit code.
int RunInteractive() {
  auto dialog = std::make_unique<CDlgInstall>();
  bool shown = false;
  // HTTP is set up by its first use, undone here.
  const CHttpScope http;
  {
    CSkinnedRun skinned;
    if (!skinned.SkinLoaded()) return RefuseWithoutWindow();
    // The dispatch server is a deployment value: the product's statistics host.
    StartInstallStatistics(ConfigTable::ReadInteger("global_app_id"),
                           ConfigTable::ReadText("global_udp_install_uninstall_url"));
    shown = skinned.Run(*dialog, L"CDlgInstall");
  }
  StopInstallStatistics();
  CoUninitialize();
  if (!shown) return RefuseWithoutWindow();
  ScheduleLogRemoval();
  return dialog->ExitCode();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  RestrictDllSearch();
  PrepareLogFile();
  // The configuration first, for the product's texts in the refusals; a configuration that
  // does not load still lets an unsupported system be refused as such.
  ZULScriptEngine& engine = ZULScriptEngine::Instance();
  const bool configured = engine.DoResLua(L"LUA", L"GLOBAL_VAR.LUAC");
  if (configured) LoadProductTexts();
  if (!IsSupportedProcessor()) return Refuse(TextId::kUnsupportedProcessor);
  if (!IsWindows10OrLater()) return Refuse(TextId::kUnsupportedWindows);

  const CommandLineArgs args = ParseCommandLine(GetCommandLineW());
  const auto listen = args.find(L"InstallListenWnd");
  if (listen != args.end())
    listenWindow = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(wcstoul(listen->second.c_str(), nullptr, 10)));

  if (!configured) {
    DebugTrace(L"DoResLua failed, GLOBAL_VAR.LUAC");
    return kExitScriptError;
  }
  if (!engine.DoResLua(L"LUA", L"INSTSCRIPT.LUAC")) {
    DebugTrace(L"DoResLua failed, INSTSCRIPT.LUAC");
    return kExitScriptError;
  }
  ConfigTable::WriteText("global_specialized_tool_argument", L"");
  if (RefusedAsDamaged(IsSilentRun(args))) return kExitDamagedInstaller;

  std::wstring mutexName = ConfigTable::ReadText("global_install_mutex_guid");
  int appId = ConfigTable::ReadInteger("global_app_id");
  if (mutexName.empty()) {
    mutexName = kDefaultMutexName;
  } else {
    appId = 0;
  }
  HANDLE running = CreateAppInstance(mutexName.c_str(), appId);
  ScopeGuard closeMutex([running] {
    if (running) CloseHandle(running);
  });
  if (running && args.find(L"InstallSlience") == args.end()) {
    DebugTrace(L"CreateAppInstance return true");
    return kExitInstalled;
  }

  CoInitialize(nullptr);
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplusToken = 0;
  Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
  ScopeGuard stopGdiplus([gdiplusToken] { Gdiplus::GdiplusShutdown(gdiplusToken); });

  CInstallMgr::Instance().InstallInitBefore();
  // The configuration's install folder is known now: what an earlier run left unfinished
  // there is undone before this run looks at it. What still cannot be undone refuses
  // the install before the user makes any choice.
  const DWORD notUndone = RecoverInstallTransaction();
  if (notUndone != ERROR_SUCCESS) return RefuseUnsafeInstall(notUndone, IsSilentRun(args));
  if (IsSilentRun(args)) return RunSilent();

  const int exitCode = RunInteractive();
  stopGdiplus.Dismiss();
  Gdiplus::GdiplusShutdown(gdiplusToken);
  // A close during the installation leaves workers inside script events: end the
  // process here, which stops them first, rather than return into the static
  // destructors that would close the Lua state under them.
  ExitProcess(exitCode);
}
