/*
 * Builds end-to-end test installers by packing a configuration chunk, a recording install script
 * and extra resources into an engine executable. It runs them under the tracing debugger and reads
 * back what they left behind. RecordingScript makes every event in kEvents append a line to a
 * report file, which ReportLines and EventsRun parse after the run. BuildTestInstaller appends the
 * bootstrapper resource and then hands off to BuildTestInstallerWith; the Run helpers check that
 * the process started and did not time out. CReportedWindowsVersion writes a per-executable Wine
 * registry key in its constructor and deletes it in its destructor, so it must stay alive across
 * the run it affects.
 */
#include "e2esupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cwchar>
#include <sstream>

#include "foldersnapshot.h"
#include "qvbase/base/textconv.h"

namespace e2e {

const char* const kEvents[5] = {"ZULSE_BeforeInit", "ZULSE_BeforeInstall", "ZULSE_OnInstall",
                                "ZULSE_BeforeComplete", "ZULSE_AfterComplete"};

// Backslashes need no escaping inside a level-2 long bracket, so C:\a\b becomes [==[C:\a\b]==] in
// the generated Lua.
std::string LuaPath(const std::wstring& path) { return "[==[" + WideToUtf8(path) + "]==]"; }

// Adding the process id keeps ids apart for processes running at the same time: for process 1234
// the id is 0x2E20000 + 1234.
int UniqueAppId() { return 0x2E20000 + static_cast<int>(GetCurrentProcessId()); }

std::string ConfigScript(const std::wstring& installPath, const std::string& extra) {
  // The extra text comes after both assignments, so it can reassign either global.
  return "global_app_id = " + std::to_string(UniqueAppId()) + "\n" +
         "global_install_path = " + LuaPath(installPath) + "\n" + extra;
}

std::string RecordingScript(const std::wstring& reportPath, const std::string& extra) {
  // The assert raises a script error when the probe library cannot be loaded, instead of leaving
  // probe nil until the first event calls it.
  std::string script = "local reportPath = " + LuaPath(reportPath) + "\n" +
                       "local probe = assert(package.loadlib(" + LuaPath(ZUL_THREADPROBE_DLL) +
                       ", 'ZulThreadProbe'))\n";
  // Report opens the file in append mode and closes it after every line. Lines from successive
  // events therefore accumulate, and each is already written if the process ends with os.exit
  // right after.
  script += R"lua(
local function Report(...)
  local file = assert(io.open(reportPath, "ab"))
  file:write(table.concat({...}, " "), "\n")
  file:close()
end
local function Event(name)
  return function()
    Report(name, "ss=" .. tostring(global_ss_install), "InstallPath=" .. tostring(InstallPath),
           "path=" .. tostring(global_install_path))
    probe()
  end
end
)lua";
  // Assigns a recording handler to each of the five event globals. Because extra is appended
  // afterwards, a function it defines under the same name replaces the recording one.
  for (const char* event : kEvents)
    script += std::string(event) + " = Event(\"" + event + "\")\n";
  return script + extra;
}

std::vector<std::string> ReportLines(const std::wstring& reportPath) {
  std::vector<std::string> lines;
  // Report writes "\n" endings only, so getline leaves no trailing '\r' on the returned lines.
  std::istringstream text(zultest::ReadFileText(reportPath));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> EventsRun(const std::wstring& reportPath) {
  std::vector<std::string> events;
  // For a line without a space, find returns npos and substr(0, npos) keeps the whole line.
  for (const std::string& line : ReportLines(reportPath)) events.push_back(line.substr(0, line.find(' ')));
  return events;
}

PackedResource StubBootstrapper(const zultest::CTempFolder& folder, const std::string& stubConfig) {
  // The stub executable is built with its configuration as RCDATA STUBCONFIG. The built file's
  // bytes are then read into RCDATA 251, the same name BuildTestInstaller gives the bootstrapper.
  const zultest::BuiltInstaller stub = zultest::BuildInstaller(
      ZUL_WEBVIEW2STUB_EXE, folder, {PackedResource{L"RCDATA", L"STUBCONFIG", {stubConfig.begin(), stubConfig.end()}}});
  EXPECT_EQ(stub.error, L"");
  PackedResource bootstrapper{L"RCDATA", L"251", {}};
  EXPECT_TRUE(ReadWholeFile(stub.path, bootstrapper.data));
  return bootstrapper;
}

std::wstring BuildTestInstallerWith(const zultest::CTempFolder& folder, const std::string& config,
                                    const std::string& script, const std::vector<PackedResource>& extra,
                                    const wchar_t* engine) {
  // The configuration and script chunks come first, and the extra resources follow in the order
  // given.
  std::vector<PackedResource> resources = {zultest::LuaChunk(L"GLOBAL_VAR.LUAC", config),
                                           zultest::LuaChunk(L"INSTSCRIPT.LUAC", script)};
  resources.insert(resources.end(), extra.begin(), extra.end());
  const zultest::BuiltInstaller built = zultest::BuildInstaller(engine, folder, resources);
  EXPECT_EQ(built.error, L"");
  return built.path;
}

PackedResource PayloadOf(const std::wstring& path) {
  PackedResource payload{L"_7Z", L"APP.7Z", {}};
  EXPECT_TRUE(ReadWholeFile(path, payload.data));
  return payload;
}

std::wstring BuildTestInstaller(const zultest::CTempFolder& folder, const std::string& config,
                                const std::string& script, std::vector<PackedResource> extra, const wchar_t* engine) {
  PackedResource bootstrapper{L"RCDATA", L"251", {}};
  // extra is taken by value, so the bootstrapper is appended without changing the caller's vector.
  EXPECT_TRUE(ReadWholeFile(ZUL_WEBVIEW2_BOOTSTRAPPER, bootstrapper.data));
  extra.push_back(bootstrapper);
  return BuildTestInstallerWith(folder, config, script, extra, engine);
}

namespace {

zultest::TraceOptions Options(DWORD timeoutMs, int answer) {
  zultest::TraceOptions options;
  options.timeoutMs = timeoutMs;
  options.answerBoxesWith = answer;
  return options;
}

zultest::TracedRun Run(const std::wstring& exe, const std::wstring& arguments, const zultest::TraceOptions& options) {
  // The executable path is quoted so that spaces in the temporary folder do not split it into
  // several arguments.
  const zultest::TracedRun run = zultest::RunTraced(L"\"" + exe + L"\" " + arguments, options);
  // A start error or timeout is recorded as a test failure, but the run is still returned for
  // further checks.
  EXPECT_EQ(run.startError, 0u);
  EXPECT_FALSE(run.timedOut);
  return run;
}

}  // namespace

zultest::TracedRun RunInstaller(const std::wstring& exe, const std::wstring& arguments, DWORD timeoutMs,
                                int answer) {
  return Run(exe, arguments, Options(timeoutMs, answer));
}

zultest::TracedRun RunInstallerWithTemp(const std::wstring& exe, const std::wstring& arguments,
                                        const std::wstring& temp, const zultest::TraceOptions& options) {
  // The child inherits the environment when Run launches it. TMP is therefore replaced just before
  // Run and put back right after, so the change lasts for this one launch only.
  wchar_t saved[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  zultest::TracedRun run = Run(exe, arguments, options);
  SetEnvironmentVariableW(L"TMP", saved);
  return run;
}

zultest::TracedRun RunInstallerWithTemp(const std::wstring& exe, const std::wstring& arguments,
                                        const std::wstring& temp, DWORD timeoutMs, int answer) {
  return RunInstallerWithTemp(exe, arguments, temp, Options(timeoutMs, answer));
}

bool IsDeletionPending(const std::wstring& path) { return zultest::IsDeletionPending(path); }

CReportedWindowsVersion::CReportedWindowsVersion(const std::wstring& exe, const wchar_t* version)
    : key_(L"Software\\Wine\\AppDefaults\\" + exe.substr(exe.find_last_of(L"\\/") + 1)) {
  HKEY key;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The byte count includes the terminating null: "win7" takes (4 + 1) * 2 = 10 bytes.
  EXPECT_EQ(RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                           static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// RegDeleteTreeW removes the whole per-executable key, including any other values under it.
CReportedWindowsVersion::~CReportedWindowsVersion() { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }

std::string TestName(const char* text) {
  std::string name;
  // Each byte is cast to unsigned char because isalnum of a negative char is undefined. In the
  // default C locale, bytes of non-ASCII characters are dropped like punctuation: "Byte flipped,
  // at end" becomes "Byte_flipped_at_end".
  for (; *text; ++text) {
    if (isalnum(static_cast<unsigned char>(*text)))
      name += *text;
    else if (*text == ' ')
      name += '_';
  }
  return name;
}

bool ContainsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  // Each expected line is searched for from just after the previous match. For lines {a,b,a}, the
  // expected list {a,a} succeeds while {b,b} fails; an empty expected list always succeeds.
  auto next = lines.begin();
  for (const std::string& line : expected) {
    next = std::find(next, lines.end(), line);
    if (next == lines.end()) return false;
    ++next;
  }
  return true;
}

bool ContainsInOrder(const std::string& text, const std::vector<std::string>& parts) {
  return zultest::FirstMissingInOrder(text, parts).empty();
}

std::string TodaysLog(const std::wstring& temp) {
  return zultest::ReadFileText(temp + L"\\" + zultest::TodaysLogName());
}

std::vector<std::string> EngineTrace(const zultest::TracedRun& run) {
  std::vector<std::string> lines;
  // The recording events' "zulprobe" lines are dropped, so exact comparisons do not depend on how
  // many events ran.
  for (const std::string& line : run.traceLines)
    if (line != "zulprobe") lines.push_back(line);
  return lines;
}

}  // namespace e2e
