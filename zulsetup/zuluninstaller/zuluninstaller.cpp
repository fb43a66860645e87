// Uninstall.exe: runs the product's uninstall script (Uninst.dar0, the configuration
// chunk, and Uninst.dar1, beside the program) from a copy of itself in a temporary
// folder, so that the install folder and the installed program can be removed.
#include <windows.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "dlguninstall.h"
#include "folderrules.h"
#include "handover.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"
#include "qvbase/log/qvbaselog.h"
#include "uninstallexitcodes.h"
#include "uninstallrun.h"
#include "utility/zultransaction/installtransaction.h"
#include "zulshared/commandline.h"
#include "zulshared/configtable.h"

namespace {

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  PathRemoveFileSpecW(path);
  return path;
}

bool IsSilent(const CommandLineArgs& args) {
  const auto slience = args.find(L"InstallSlience");
  return args.count(L"S") || args.count(L"s") || (slience != args.end() && slience->second == L"true");
}

std::wstring ArgValue(const CommandLineArgs& args, const wchar_t* name) {
  const auto found = args.find(name);
  return found == args.end() ? std::wstring() : found->second;
}

// The installed uninstaller: checks, then hands over to a copy in a temporary folder.
unsigned RunInstalled(const CUninstallRun& run, const std::wstring& ownFolder) {
  const std::wstring reason = UnremovableFolderReason(ownFolder);
  if (!reason.empty()) {
    LogInfo("install folder {} refused: {}", WideToUtf8(ownFolder), WideToUtf8(reason));
    return run.Tell(kUninstallRefused);
  }
  if (run.AnotherUninstallerRunning()) return run.Tell(kUninstallBusy);
  unsigned code = kUninstallFailed;
  // The copy tells the user itself; only a copy that never started is told here.
  if (!HandOverToTemporaryCopy(ownFolder, PathGetArgsW(GetCommandLineW()), &code)) return run.Tell(kUninstallFailed);
  LogInfo("the temporary copy ended the uninstall with {}", code);
  return code;
}

// The temporary copy: the uninstall itself, then the removal of the installed program.
unsigned RunCopy(CUninstallRun& run, const CommandLineArgs& args, const std::wstring& ownFolder) {
  std::wstring installFolder = ArgValue(args, kFromSwitch);
  while (installFolder.size() > 3 && installFolder.back() == L'\\') installFolder.pop_back();
  CHandOver handOver(wcstoul(ArgValue(args, kParentSwitch).c_str(), nullptr, 10),
                     reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(wcstoul(ArgValue(args, kResultSwitch).c_str(), nullptr, 10))));
  HANDLE mutex = run.HoldInstanceMutex();
  ScopeGuard closeMutex([mutex] {
    if (mutex) CloseHandle(mutex);
  });
  unsigned code = kUninstallBusy;
  if (mutex) {
    // What a killed install or update left unfinished is rolled back before the uninstall.
    // Steps that an earlier rollback could not undo and that still fail refuse it: the
    // backups they would put back stay beside the folder, and a later start retries them.
    const bool notUndone = CInstallTransaction::RecoverLogged(CInstallTransaction::HomeBeside(installFolder)) ==
                           CInstallTransaction::RecoveryResult::kNotUndone;
    const std::wstring reason =
        notUndone ? L"an earlier install's rollback left steps not undone" : UnremovableFolderReason(installFolder);
    code = reason.empty() ? run.Uninstall(installFolder, ownFolder) : kUninstallRefused;
    if (!reason.empty()) LogInfo("install folder {} refused: {}", WideToUtf8(installFolder), WideToUtf8(reason));
  }
  run.Tell(code);
  const bool parentGone = handOver.ReportAndWaitForParent(code, 30000);
  if (code == kUninstallRemoved || code == kUninstallRemovedAtRestart) {
    if (!parentGone) LogInfo("the installed uninstaller has not ended within 30 s");
    RemoveInstalledCopy(installFolder);
  }
  ScheduleOwnRemoval(ownFolder);
  return code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Nothing beside the program (a temporary folder) is loaded in place of a system DLL.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
  PrepareLogFile();
  const CommandLineArgs args = ParseCommandLine(GetCommandLineW());
  const std::wstring ownFolder = OwnFolder();
  CUninstallWindow window;
  CUninstallRun run(IsSilent(args), &window);
  unsigned code = kUninstallFailed;
  if (!run.LoadChunks(ownFolder))
    code = run.Tell(kUninstallFailed);
  else if (args.count(kFromSwitch))
    code = RunCopy(run, args, ownFolder);
  else
    code = RunInstalled(run, ownFolder);
  ScheduleLogRemoval();
  // Script callbacks may still hold the Lua state: end here rather than in static destructors.
  ExitProcess(code);
}
