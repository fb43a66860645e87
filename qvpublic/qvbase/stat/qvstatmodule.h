// Install statistics: the maker's statistics library "rystat.dll", carried inside the
// installer (resource DLL "RYSTAT.DLL") and loaded from a private folder that the module
// creates for it, told the ids, version and dispatch server, and handed each reported
// action on a one-worker pool so that the UI never waits for it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "qvbase/threadpool/singlet.h"
#include "qvbase/threadpool/threadpool.h"

// The library's exports, resolved by name in this order.
enum StatApi {
  kStatInit, kStatProxy, kStatDispatchAddr, kStatOnlineAddr, kStatActionAddr,
  kStatInstallAddr, kStatLoginoutAddr, kStatUnionId, kStatAppId, kStatLevel,
  kStatVersion, kStatVersionEx, kStatOnline, kStatOffline, kStatAction,
  kStatMutilAction, kStatInstall, kStatClose, kStatAppInstall, kStatHttpPost,
  kStatApiCount
};
extern const char* const kStatApiNames[kStatApiCount];

// Where the executable carries the statistics library, and the start of the name of the
// private folder it is written to under the user's temporary folder.
constexpr wchar_t kStatLibraryType[] = L"DLL";
constexpr wchar_t kStatLibraryName[] = L"RYSTAT.DLL";
constexpr wchar_t kStatFolderPrefix[] = L"zulstat-";

// The library's path in a private folder.
std::wstring StatLibraryPath(const std::wstring& folder);

// Event ids of the install options, reported when the installation starts.
enum StatEvent {
  kEventDesktopLaunchOn = 25103,
  kEventDesktopLaunchOff = 25104,
  kEventAutoStartupOn = 25105,
  kEventAutoStartupOff = 25106,
};

struct StatVersion {
  int major = 1, minor = 0, build = 0, revision = 1;
};

// The product version of `module`'s version resource (null: the executable); false,
// with `version` unchanged, when it has none.
bool ReadProductVersion(HMODULE module, StatVersion& version);

// The union id: HKCU "SOFTWARE\Orvanta" "UnionId", or 29500 when it cannot be read or
// is below 100.
int32_t ReadStatUnionId();

class QVStatModule : public ThreadPoolImpl, public CSingleT<QVStatModule> {
 public:
  QVStatModule() = default;

  // Starts the pool and configures the library; the library's stat_init result, false
  // when it is missing. An empty `version` takes the executable's product version.
  bool Init(int32_t appId, int32_t unionId, const std::wstring& version, const std::wstring& dispatchHost);
  // Queues one stat_mutilaction call with `eventId` on the worker.
  bool ReportAction(int32_t eventId);
  // Stops the pool (queued reports are lost), says goodbye to the library, unloads it
  // and removes its private folder.
  void Shutdown();

  FARPROC api[kStatApiCount] = {};
  HMODULE library = nullptr;
  int32_t appId = 0;
  int32_t unionId = 0;
  std::wstring dispatchHost;
  // The folder the library was written to and loaded from; empty when none.
  std::wstring privateFolder;

 private:
  // The carried library, written into a new private folder and loaded from there; null
  // (nothing left behind) when the executable carries none or any step fails.
  HMODULE LoadCarriedLibrary();
  void RemovePrivateFolder();
};

// The interactive run's three call sites.
// Before the dialog: the union id from the registry, then Init with an empty version.
void StartInstallStatistics(int32_t appId, const std::wstring& dispatchHost);
// The accepted install click: each check box as "exists and is selected".
void ReportInstallOptions(bool desktopLaunchSelected, bool autoStartupSelected);
// After the dialog's message loop.
void StopInstallStatistics();
