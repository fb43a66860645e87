// Whether the run replaces an earlier installation, and the backup run of the new
// client after the install event.
#include <windows.h>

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

std::wstring ClientName() { return TrimWhiteSpace(ConfigTable::ReadText("global_main_app_name")); }

bool IsExistingFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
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
  DWORD exitCode = 0;
  const bool launched = ProcessLauncherExplorerLevel(exe.c_str(), arguments, true, &exitCode);
  TraceInstallMgr(function, 298,
                  L"[AiConfigBackup] completed: legacyUpgrade=%d, launchResult=%d, exitCode=%lu, path=%s.\r\n",
                  legacyUpgrade ? 1 : 0, launched ? 1 : 0, exitCode, exe.c_str());
}
