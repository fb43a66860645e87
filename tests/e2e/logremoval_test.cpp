// Whether the log file's removal at the next restart is asked for, after each way out
// of the installer: asked on the silent run's two ends (installed, prerequisite failed),
// not on the early ends before or instead of a run. Each case has its own temporary
// folder, hence its own log path in the machine's pending-operations list.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2esupport.h"
#include "qvbase/base/exitcodes.h"
#include "qvbase/base/scopeguard.h"

namespace {

const wchar_t kClientKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const wchar_t kDefaultMutex[] = L"Global\\{A043B702-166A-4FB8-9733-E2BC4713F36F}";

// What a case changes about the installer and its surroundings; what it holds is
// released after the run.
struct Setting {
  std::string script;  // after the recording events
  std::wstring arguments = L"/InstallSlience true";
  int answer = IDOK;
  bool installScript = true;
  bool bootstrapper = true;
  const wchar_t* windowsVersion = nullptr;
  std::vector<std::function<void()>> release;
};

void Installed(const zultest::CTempFolder&, Setting*) {}

// No runtime registered and no bootstrapper to install one: put back as the other
// tests expect it, registered in HKCU.
void PrerequisiteFails(const zultest::CTempFolder&, Setting* setting) {
  setting->bootstrapper = false;
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kClientKey, KEY_WOW64_32KEY, 0);
  RegDeleteKeyExW(HKEY_CURRENT_USER, kClientKey, 0, 0);
  setting->release.push_back([] {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kClientKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0)
      return;
    const wchar_t version[] = L"122.0.2365.46";
    RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
    RegCloseKey(key);
  });
}

void OlderWindows(const zultest::CTempFolder&, Setting* setting) { setting->windowsVersion = L"win7"; }

void InstallScriptMissing(const zultest::CTempFolder&, Setting* setting) { setting->installScript = false; }

void AnotherInstallerRuns(const zultest::CTempFolder&, Setting* setting) {
  setting->arguments = L"";
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (kDefaultMutex + std::to_wstring(e2e::UniqueAppId())).c_str());
  EXPECT_NE(mutex, nullptr);
  setting->release.push_back([mutex] { CloseHandle(mutex); });
}

void ScriptError(const zultest::CTempFolder&, Setting* setting) {
  setting->script = "function ZULSE_BeforeInstall() error('log removal') end\n";
}

// A file held without delete sharing: the locked-file prompt, answered with Abort.
void AbortAtTheLockedFilePrompt(const zultest::CTempFolder& folder, Setting* setting) {
  const std::wstring locked = folder.File(L"locked.dat");
  HANDLE holder = CreateFileW(locked.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(holder, INVALID_HANDLE_VALUE);
  setting->release.push_back([holder] { CloseHandle(holder); });
  setting->script = "function ZULSE_BeforeInit() Lua_DeleteFile(" + e2e::LuaPath(locked) + ") end\n";
  setting->answer = IDABORT;
}

// Interactive, and the installer carries no skin: it ends before any window.
void NoSkin(const zultest::CTempFolder&, Setting* setting) { setting->arguments = L""; }

struct WayOut {
  const char* name;
  void (*arrange)(const zultest::CTempFolder&, Setting*);
  DWORD exitCode;
  bool removalAsked;
};

void PrintTo(const WayOut& c, std::ostream* out) { *out << c.name; }

const WayOut kWaysOut[] = {
    {"InstalledSilently", Installed, kExitInstalled, true},
    {"PrerequisiteFailed", PrerequisiteFails, kExitPrerequisiteFailed, true},
    {"OlderWindows", OlderWindows, kExitUnsupportedSystem, false},
    {"InstallScriptMissing", InstallScriptMissing, kExitScriptError, false},
    {"AnotherInstallerRuns", AnotherInstallerRuns, kExitInstalled, false},
    {"ScriptError", ScriptError, kExitScriptError, false},
    {"AbortAtTheLockedFilePrompt", AbortAtTheLockedFilePrompt, kExitCancelled, false},
    {"InteractiveWithoutSkin", NoSkin, kExitNoWindow, false},
};

class LogRemoval : public ::testing::TestWithParam<WayOut> {};

TEST_P(LogRemoval, IsAskedForOnTheSilentEndsOnly) {
  const WayOut& c = GetParam();
  zultest::CTempFolder folder(L"e2e_logremoval");
  const std::wstring temp = folder.File(L"tmp");
  CreateDirectoryW(temp.c_str(), nullptr);
  Setting setting;
  ScopeGuard release([&setting] {
    for (const std::function<void()>& step : setting.release) step();
  });
  c.arrange(folder, &setting);

  const std::string config = e2e::ConfigScript(folder.File(L"app"));
  const std::string script = e2e::RecordingScript(folder.File(L"report.txt"), setting.script);
  std::wstring exe;
  if (setting.installScript && setting.bootstrapper) {
    exe = e2e::BuildTestInstaller(folder, config, script);
  } else if (setting.installScript) {
    exe = e2e::BuildTestInstallerWith(folder, config, script, {});
  } else {
    const zultest::BuiltInstaller built =
        zultest::BuildInstaller(ZUL_ENGINE_EXE, folder, {zultest::LuaChunk(L"GLOBAL_VAR.LUAC", config)});
    ASSERT_EQ(built.error, L"");
    exe = built.path;
  }
  std::unique_ptr<e2e::CReportedWindowsVersion> version;
  if (setting.windowsVersion) version.reset(new e2e::CReportedWindowsVersion(exe, setting.windowsVersion));

  const zultest::TracedRun run = e2e::RunInstallerWithTemp(exe, setting.arguments, temp, 60000, setting.answer);
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_EQ(e2e::IsDeletionPending(temp + L"\\Install.log"), c.removalAsked);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, LogRemoval, ::testing::ValuesIn(kWaysOut),
                         [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

}  // namespace
