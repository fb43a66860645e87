// What the end-to-end tests share: installers built from a recording install script,
// runs under the debugger, and the report that the script writes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "testinstaller.h"
#include "tracedrun.h"

namespace e2e {

// The events in the order the engine runs them.
extern const char* const kEvents[5];

// A Lua long-bracket literal of a path (UTF-8).
std::string LuaPath(const std::wstring& path);

// An app id of this test process's own, so that parallel runs never share the
// single-instance mutex.
int UniqueAppId();

// A configuration chunk with this process's app id, the target folder and `extra`.
std::string ConfigScript(const std::wstring& installPath, const std::string& extra = "");

// An install script whose five events each append one line to `reportPath`
//   "<event> ss=<global_ss_install> InstallPath=<InstallPath> path=<global_install_path>"
// and send "zulprobe" to the debug channel from their thread; `extra` follows and may
// redefine events.
std::string RecordingScript(const std::wstring& reportPath, const std::string& extra = "");

// The report's lines; empty when nothing was written.
std::vector<std::string> ReportLines(const std::wstring& reportPath);
// The first word of each report line: the events that ran, in order.
std::vector<std::string> EventsRun(const std::wstring& reportPath);

// An installer of the configuration and install script texts and `extra` resources, in
// `folder`. It carries the stand-in WebView2 bootstrapper, which registers the target
// version in HKCU, so that silent runs pass the prerequisite in a fresh prefix too.
// `engine` is the program the resources are written into.
std::wstring BuildTestInstaller(const zultest::CTempFolder& folder, const std::string& config,
                                const std::string& script, std::vector<PackedResource> extra = {},
                                const wchar_t* engine = ZUL_ENGINE_EXE);

// The stand-in WebView2 bootstrapper as RCDATA 251, told what to do by `stubConfig`
// (see tests/tools/webview2stub.cpp).
PackedResource StubBootstrapper(const zultest::CTempFolder& folder, const std::string& stubConfig);

// The 7z archive `path` as the payload "_7Z" "APP.7Z".
PackedResource PayloadOf(const std::wstring& path);

// An installer of the two script texts and `extra` resources only.
std::wstring BuildTestInstallerWith(const zultest::CTempFolder& folder, const std::string& config,
                                    const std::string& script, const std::vector<PackedResource>& extra,
                                    const wchar_t* engine = ZUL_ENGINE_EXE);

// Runs `exe` with `arguments` under the debugger, answering message boxes with
// `answer` (a button id: OK unless told).
zultest::TracedRun RunInstaller(const std::wstring& exe, const std::wstring& arguments,
                                DWORD timeoutMs = 30000, int answer = IDOK);

// RunInstaller with TMP set to `temp` for the installer (its log and temporary files
// go there); this process keeps its own.
zultest::TracedRun RunInstallerWithTemp(const std::wstring& exe, const std::wstring& arguments,
                                        const std::wstring& temp, DWORD timeoutMs = 30000, int answer = IDOK);
zultest::TracedRun RunInstallerWithTemp(const std::wstring& exe, const std::wstring& arguments,
                                        const std::wstring& temp, const zultest::TraceOptions& options);

// True when the system is asked to delete `path` at the next restart (an entry of the
// machine's pending-operations list, as MoveFileExW writes it).
bool IsDeletionPending(const std::wstring& path);

// Makes Wine report `version` ("winxp", "win7", "win10", ...) to programs whose file
// name is that of `exe`, for the life of the object. Windows has no such setting: the
// tests use it to show what an older system does.
class CReportedWindowsVersion {
 public:
  CReportedWindowsVersion(const std::wstring& exe, const wchar_t* version);
  ~CReportedWindowsVersion();
  CReportedWindowsVersion(const CReportedWindowsVersion&) = delete;
  CReportedWindowsVersion& operator=(const CReportedWindowsVersion&) = delete;

 private:
  std::wstring key_;
};

// A test name made of `text`: letters and digits kept, blanks as "_", the rest dropped.
std::string TestName(const char* text);

// The trace lines without the probe's lines.
std::vector<std::string> EngineTrace(const zultest::TracedRun& run);

// True when `expected` appears in `lines` in this order, other lines between allowed.
bool ContainsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);
// True when each of `parts` appears in `text` after the one before it.
bool ContainsInOrder(const std::string& text, const std::vector<std::string>& parts);

// Today's log file of runs whose temporary folder was `temp`; empty when there is none.
std::string TodaysLog(const std::wstring& temp);

}  // namespace e2e
