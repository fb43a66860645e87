/*
 * Drives one uninstall: loads the two script chunks into the shared ZULScriptEngine, chooses
 * between silent removal, a message-box question and the display, runs the script's events, and
 * turns the outcome into an exit code and a closing message. LoadChunks must come first. It
 * registers Lua_SetUninstallProgress with this run as its upvalue and checks that
 * ZULSE_OnUninstall exists. Uninstall then passes the folders and the silent flag to the script
 * through ConfigTable. Remove runs the removal events, whether Uninstall calls it directly or the
 * display does from Show, and the script's restart flag chooses between the two success codes.
 */
#include "uninstallrun.h"

#include <vector>

#include "lua.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"
#include "qvbase/log/qvbaselog.h"
#include "uninstallexitcodes.h"
#include "utility/zulscriptengine/core/enginetexts.h"
#include "utility/zulscriptengine/core/zulscriptengine.h"
#include "zulshared/configtable.h"
#include "zulshared/producttexts.h"

namespace {

// Reads the whole file in one ReadFile. Empty files and files over 64 MiB are rejected, which also
// keeps the size within a DWORD. With FILE_SHARE_READ only, a file that is open for writing
// elsewhere fails to open.
bool ReadWholeFile(const std::wstring& path, std::vector<char>* bytes) {
  HANDLE file = Sys().createFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    LogInfo("{} cannot be opened: error {}", WideToUtf8(path), GetLastError());
    return false;
  }
  ScopeGuard close([file] { CloseHandle(file); });
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file, &size) || size.QuadPart == 0 || size.QuadPart > (64 << 20)) {
    LogInfo("{} has no usable size", WideToUtf8(path));
    return false;
  }
  bytes->resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  if (!ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &read, nullptr) || read != bytes->size()) {
    LogInfo("{} cannot be read: error {}", WideToUtf8(path), GetLastError());
    return false;
  }
  return true;
}

// Leaves the Lua stack as it found it.
bool IsGlobalFunction(const char* name) {
  lua_State* L = ZULScriptEngine::Instance().state;
  lua_getglobal(L, name);
  const bool function = lua_type(L, -1) == LUA_TFUNCTION;
  lua_pop(L, 1);
  return function;
}

// Calls the event `name` when the script defines it; its first result (true when there
// is none) and, through `text`, its second.
bool RunEvent(const char* name, std::wstring* text = nullptr) {
  LogInfo("{}", name);
  lua_State* L = ZULScriptEngine::Instance().state;
  lua_getglobal(L, name);
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    lua_pop(L, 1);
    return true;
  }
  // A script error ends the process in the engine's error handler.
  ZULScriptEngine::ProtectedCall(L, 0, 2);
  // With two results requested, the first is at -2 and the second at -1. A function that returns
  // nothing yields two nils and counts as true, so only false refuses; for example, return false,
  // "busy" gives false and sets text to "busy". lua_isstring also accepts numbers, which are
  // converted to text.
  const bool result = lua_isnil(L, -2) || lua_toboolean(L, -2);
  if (text && lua_isstring(L, -1)) *text = Utf8ToWide(lua_tostring(L, -1));
  lua_pop(L, 2);
  return result;
}

// Lua_SetUninstallProgress(percent): the script's progress, for the run that registered
// it (its upvalue).
int Lua_SetUninstallProgress(lua_State* L) {
  // The upvalue is the pointer pushed in LoadChunks, so the run must outlive every script call to
  // this function. The percent is passed on without clamping, and an argument that is not a number
  // reads as 0.
  auto* run = static_cast<CUninstallRun*>(lua_touserdata(L, lua_upvalueindex(1)));
  run->ReportProgress(static_cast<int>(lua_tointeger(L, 1)));
  return 0;
}

}  // namespace

// The progress function is registered before either chunk runs, so top-level code in the chunks
// can already call it. Uninst.dar0 loads before Uninst.dar1, and ZULSE_OnUninstall is only
// required to exist once both have run.
bool CUninstallRun::LoadChunks(const std::wstring& folder) {
  ZULScriptEngine& engine = ZULScriptEngine::Instance();
  lua_pushlightuserdata(engine.state, this);
  lua_pushcclosure(engine.state, Lua_SetUninstallProgress, 1);
  lua_setglobal(engine.state, "Lua_SetUninstallProgress");
  for (const char* name : {"Uninst.dar0", "Uninst.dar1"}) {
    std::vector<char> bytes;
    if (!ReadWholeFile(folder + L"\\" + Utf8ToWide(name), &bytes) || !engine.DoBuffer(bytes.data(), bytes.size(), name)) {
      DebugTrace(L"Uninstall chunk %S failed to load\r\n", name);
      return false;
    }
    // The configuration's texts, for every box that follows, a broken script's too.
    if (std::string(name) == "Uninst.dar0") LoadProductTexts();
  }
  if (!IsGlobalFunction("ZULSE_OnUninstall")) {
    LogInfo("Uninst.dar1 defines no ZULSE_OnUninstall");
    return false;
  }
  return true;
}

std::wstring CUninstallRun::MutexName() const {
  return L"Global\\ZulUninstall_" + ConfigTable::ReadText("global_product_name_inner");
}

// Only tests whether the mutex exists and closes the handle at once, so, unlike HoldInstanceMutex,
// it keeps no hold on the name.
bool CUninstallRun::AnotherUninstallerRunning() const {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, MutexName().c_str());
  if (!mutex) return false;
  CloseHandle(mutex);
  LogInfo("another uninstaller is running");
  return true;
}

// CreateMutex opens an existing mutex of that name and sets ERROR_ALREADY_EXISTS; that case counts
// as busy and returns null. A returned handle belongs to the caller and keeps the name taken while
// it stays open.
HANDLE CUninstallRun::HoldInstanceMutex() const {
  HANDLE mutex = Sys().createMutex(nullptr, FALSE, MutexName().c_str());
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    LogInfo("another uninstaller is running");
    return nullptr;
  }
  if (!mutex) LogInfo("uninstaller mutex failed: error {}", GetLastError());
  return mutex;
}

// The restart flag is reset before any event runs, so only the script's writes during this run
// lead Remove to kUninstallRemovedAtRestart. A refusal's second result is kept in refusal_, which
// OutcomeText shows.
unsigned CUninstallRun::Uninstall(const std::wstring& installFolder, const std::wstring& workFolder) {
  ConfigTable::WriteText("global_uninstall_path", installFolder);
  ConfigTable::WriteText("global_uninstall_work_folder", workFolder);
  ConfigTable::WriteFlag("global_uninstall_silent", silent_);
  ConfigTable::WriteFlag("global_uninstall_restart_needed", false);
  LogInfo("uninstalling {} ({})", WideToUtf8(installFolder), silent_ ? "silent" : "interactive");
  if (!RunEvent("ZULSE_BeforeUninstall", &refusal_)) {
    LogInfo("refused by the script: {}", WideToUtf8(refusal_));
    return kUninstallRefused;
  }
  if (silent_) return Remove(UninstallFeedback());
  // The prompt at start is a message box before anything else shows. The window asks
  // itself, so with it the box is the configuration's choice
  // (global_uninstall_no_start_prompt false); without the window the box is the one
  // question and is always asked.
  const bool useWindow = ConfigTable::ReadFlag("global_uninstall_useui");
  bool asked = false;
  if (useWindow && !ConfigTable::ReadFlag("global_uninstall_no_start_prompt")) {
    if (!AskInBox()) return kUninstallCancelled;
    asked = true;
  }
  // When Show returns false nothing was asked, so the code falls through to the box, which is
  // asked only if the start prompt was not already shown. told_ keeps Tell from adding a box after
  // the window has shown the result.
  unsigned code = kUninstallCancelled;
  if (useWindow && display_ && display_->Show(*this, &code)) {
    told_ = true;
    if (code == kUninstallCancelled) LogInfo("cancelled by the user");
    return code;
  }
  if (!asked && !AskInBox()) return kUninstallCancelled;
  return Remove(UninstallFeedback());
}

bool CUninstallRun::AskInBox() const {
  const std::wstring question = Question();
  if (MessageBoxW(nullptr, question.c_str(), Caption().c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES) return true;
  LogInfo("cancelled by the user");
  return false;
}

// Feedback is sent before any removal event, and a failure is only logged, so a slow or missing
// server delays the removal by at most the client's timeouts. The results of both events are
// ignored.
unsigned CUninstallRun::Remove(const UninstallFeedback& feedback) {
  if (!feedback.Empty()) {
    const std::string url = WideToUtf8(ConfigTable::ReadText("global_Uninstall_ReasonURL"));
    if (url.empty())
      LogInfo("no global_Uninstall_ReasonURL: the user's feedback is not sent");
    else
      PostFeedback(url, FeedbackJson(ConfigTable::ReadInteger("global_app_id"), ProductName(),
                                     ConfigTable::ReadText("global_version"), feedback));
  }
  RunEvent("ZULSE_OnUninstall");
  RunEvent("ZULSE_AfterUninstall");
  const bool atRestart = ConfigTable::ReadFlag("global_uninstall_restart_needed");
  LogInfo("uninstalled{}", atRestart ? "; some files are deleted at the next restart" : "");
  return atRestart ? kUninstallRemovedAtRestart : kUninstallRemoved;
}

void CUninstallRun::ReportProgress(int percent) {
  LogInfo("uninstall progress {}", percent);
  if (display_) display_->ShowProgress(percent);
}

std::wstring CUninstallRun::ProductName() const { return ConfigTable::ReadText("global_product_name"); }

std::wstring CUninstallRun::Caption() const {
  // Without a product name the title is the pattern's own words ("卸载").
  return TrimWhiteSpace(CEngineTexts::Instance().Text(TextId::kUninstallTitle, {{L"product", ProductName()}}));
}

std::wstring CUninstallRun::Question() const {
  return CEngineTexts::Instance().Text(TextId::kUninstallQuestion, {{L"product", ProductName()}});
}

std::wstring CUninstallRun::SuggestionAddress() const {
  return ConfigTable::ReadText("global_Uninstall_Suggesstion_url");
}

// Empty for kUninstallCancelled and any other code, so Tell shows nothing for them.
std::wstring CUninstallRun::OutcomeText(unsigned code) const {
  const CEngineTexts& texts = CEngineTexts::Instance();
  const TextValues product = {{L"product", ProductName()}};
  switch (code) {
    case kUninstallRemoved: return texts.Text(TextId::kUninstallDone, product);
    case kUninstallRemovedAtRestart: return texts.Text(TextId::kUninstallDoneAtRestart, product);
    case kUninstallBusy: return texts.Text(TextId::kUninstallBusy);
    case kUninstallRefused: return refusal_.empty() ? texts.Text(TextId::kUninstallRefused) : refusal_;
    case kUninstallFailed: return texts.Text(TextId::kUninstallFailed);
    default: return std::wstring();
  }
}

// Failed shows the error icon, busy and refused show the warning icon, and both success codes show
// the information icon. The code is returned unchanged so that a call can be returned directly.
unsigned CUninstallRun::Tell(unsigned code) const {
  if (silent_ || told_) return code;
  const std::wstring text = OutcomeText(code);
  if (text.empty()) return code;
  const UINT icon = code == kUninstallFailed                                  ? MB_ICONERROR
                    : code == kUninstallBusy || code == kUninstallRefused ? MB_ICONWARNING
                                                                          : MB_ICONINFORMATION;
  MessageBoxW(nullptr, text.c_str(), Caption().c_str(), MB_OK | icon);
  return code;
}
