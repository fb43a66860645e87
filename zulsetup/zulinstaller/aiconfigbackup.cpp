// Whether the run replaces an earlier installation, and the backup run of the new
// client after the install event: the product's choice, and never longer than its limit.
#include <windows.h>

#include <algorithm>
#include <string>

#include "zulshared/configtable.h"
#include "installmgr.h"
#include "qvbase/base/textconv.h"
#include "utility/base/zulprocesstoolhelp.h"

namespace {

std::wstring InstallPath() {
  const std::wstring text = TrimWhiteSpace(ConfigTable::ReadText("global_install_path"));
  wchar_t expanded[MAX_PATH] = {};
  ExpandEnvironmentStringsW(text.c_str(), expanded, MAX_PATH);
  return expanded;
}

// The backup run's time limit when the configuration names none; a product whose client
// does not know the switch must not hang its installer.
constexpr int kDefaultBackupSeconds = 120;
constexpr int kLongestBackupSeconds = 3600;

std::wstring ClientName() { return TrimWhiteSpace(ConfigTable::ReadText("global_main_app_name")); }

bool IsExistingFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// global_client_backup_timeout: whole seconds from 1; anything else gives the default.
int BackupSeconds() {
  if (!ConfigTable::IsSet("global_client_backup_timeout")) return kDefaultBackupSeconds;
  const int seconds = ConfigTable::ReadInteger("global_client_backup_timeout");
  if (seconds < 1) {
    TraceInstallMgr("BackupAiToolProviderConfigs", __LINE__,
                    L"[AiConfigBackup] global_client_backup_timeout is not a number of seconds from 1 up: '%s'; "
                    L"the limit is %d s.\r\n",
                    ConfigTable::ReadText("global_client_backup_timeout").c_str(), kDefaultBackupSeconds);
    return kDefaultBackupSeconds;
  }
  return std::min(seconds, kLongestBackupSeconds);
}

}  // namespace

void CInstallMgr::DetectLegacyUpgrade() {
  const std::wstring path = InstallPath();
  const std::wstring name = ClientName();
  legacyUpgrade = ConfigTable::ReadFlag("is_upgrade");
  if (!legacyUpgrade && !path.empty()) {
    legacyUpgrade = (!name.empty() && IsExistingFile(path + L"\\" + name)) || IsExistingFile(path + L"\\Uninstall.exe");
  }
  TraceInstallMgr("InstallInitBefore", 256, L"[AiConfigBackup] pre-install state: legacyUpgrade=%d, installPath=%s.\r\n",
                  legacyUpgrade ? 1 : 0, path.c_str());
}

void CInstallMgr::BackupAiToolProviderConfigs() {
  const char* const function = "BackupAiToolProviderConfigs";
  // Only the configuration's false turns the run off: installers made before the key run it.
  if (ConfigTable::IsSet("global_client_backup_run") && !ConfigTable::ReadFlag("global_client_backup_run")) {
    TraceInstallMgr(function, __LINE__, L"[AiConfigBackup] skipped: global_client_backup_run is false.\r\n");
    return;
  }
  const std::wstring path = InstallPath();
  const std::wstring name = ClientName();
  if (path.empty() || name.empty()) {
    TraceInstallMgr(function, 277, L"[AiConfigBackup] skipped: missing install path or executable name.\r\n");
    return;
  }
  const std::wstring exe = path + L"\\" + name;
  if (!IsExistingFile(exe)) {
    TraceInstallMgr(function, 287, L"[AiConfigBackup] skipped: executable not found, path=%s, error=%lu.\r\n",
                    exe.c_str(), GetLastError());
    return;
  }
  const wchar_t* arguments =
      legacyUpgrade ? L"--backup-ai-tool-configs --legacy-upgrade" : L"--backup-ai-tool-configs";
  const int seconds = BackupSeconds();
  const ExplorerLevelRun run = RunExplorerLevel(exe.c_str(), arguments, static_cast<DWORD>(seconds) * 1000);
  if (run.started && !run.exited && !run.error) {
    // Left running: it may still be writing the backup, or waiting for the user.
    TraceInstallMgr(function, __LINE__,
                    L"[AiConfigBackup] time limit exceeded: the client still runs after %d s and is left running; "
                    L"the install goes on. legacyUpgrade=%d, processId=%lu, path=%s.\r\n",
                    seconds, legacyUpgrade ? 1 : 0, run.processId, exe.c_str());
    return;
  }
  if (!run.exited)
    TraceInstallMgr(function, __LINE__, L"[AiConfigBackup] the client was %s: error=%lu, path=%s.\r\n",
                    run.started ? L"started but not waited for" : L"not started", run.error, exe.c_str());
  TraceInstallMgr(function, 298,
                  L"[AiConfigBackup] completed: legacyUpgrade=%d, launchResult=%d, exitCode=%lu, path=%s.\r\n",
                  legacyUpgrade ? 1 : 0, run.exited && run.exitCode == 0 ? 1 : 0, run.exitCode, exe.c_str());
}
