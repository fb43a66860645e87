/*
 * Carries the statistics library as a resource, writes it into a folder this code has just created
 * under the temporary folder, and loads it from there by full path. Init starts the one-worker
 * pool, resolves every export by name into `api`, and passes in the ids, version and dispatch
 * server. ReportAction queues calls on the worker. Shutdown stops the pool before it unloads the
 * library and removes the folder. Every library call first tests its `api` entry, so a missing
 * export or a failed load only skips that call.
 */
#include "qvstatmodule.h"

#include <cstdio>
#include <cwchar>

#include "qvbase/base/debugtrace.h"
#include "qvbase/base/resourcebytes.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"

// Kept in the order of StatApi: Init stores each address at the index whose name sits at the same
// position.
const char* const kStatApiNames[kStatApiCount] = {
    "stat_init",         "stat_proxy",      "stat_dispatch_addr", "stat_online_addr", "stat_action_addr",
    "stat_install_addr", "stat_loginout_addr", "stat_unionid",    "stat_appid",       "stat_level",
    "stat_version",      "stat_version_ex", "stat_online",        "stat_offline",     "stat_action",
    "stat_mutilaction",  "stat_install",    "stat_close",         "stat_app_install", "stat_http_post",
};

namespace {

// Every argument travels in a 32-bit stack slot; narrow values are cut here, so the
// slot's upper bits are always zero.
using StatInitFn = int(WINAPI*)();
using StatWordFn = void(WINAPI*)(uint32_t);
using StatAddrFn = void(WINAPI*)(const char* host, uint32_t port);
using StatVersionExFn = void(WINAPI*)(int32_t major, int32_t minor, int32_t build, int32_t revision);
using StatVoidFn = void(WINAPI*)();
using StatMutilActionFn = void(WINAPI*)(const int32_t* ids, int32_t count, uint32_t options);

constexpr uint32_t kDispatchPort = 8700;
constexpr uint32_t kActionOptions = 0x100;  // lowest byte 0, second byte 1
constexpr int32_t kCloseCode = 200;
constexpr int32_t kDefaultUnionId = 29500;
constexpr DWORD kLowestUnionId = 100;

template <class Fn>
Fn Api(const FARPROC* api, StatApi which) {
  // The cast goes through void* because FARPROC cannot be cast straight to an unrelated
  // function-pointer type without a warning.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(api[which]));
}

// A folder under the user's temporary folder that this call has created itself (its
// name is a fresh GUID, and an existing folder of that name is refused), so nobody can
// have put anything in it first; empty on failure.
std::wstring NewPrivateFolder() {
  wchar_t temp[MAX_PATH] = {};
  GUID guid;
  wchar_t name[40] = {};
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  // A GUID string takes 39 characters with braces and the NUL. StringFromGUID2 returns 0 when the
  // buffer is too small.
  if (length == 0 || length >= MAX_PATH || FAILED(CoCreateGuid(&guid)) || !StringFromGUID2(guid, name, 40)) {
    DebugTrace(L"QVStatModule: no name for a private folder (temporary folder %s), error %lu.\r\n", temp,
               GetLastError());
    return L"";
  }
  // GetTempPathW ends its path with a backslash, so the result is the temporary folder, then the
  // prefix, then the braced GUID.
  const std::wstring folder = std::wstring(temp) + kStatFolderPrefix + name;
  // An existing folder comes back as a nonzero error, so a folder someone else made is refused.
  const int created = Sys().shCreateDirectory(nullptr, folder.c_str());
  if (created != ERROR_SUCCESS) {
    DebugTrace(L"QVStatModule: cannot create the private folder %s, error %d.\r\n", folder.c_str(), created);
    return L"";
  }
  return folder;
}

// Writes `size` bytes as a new file; false (with a trace) when it cannot.
bool WriteNewFile(const std::wstring& path, const BYTE* bytes, DWORD size) {
  // CREATE_NEW fails on an existing file, and share mode 0 keeps others from opening the file
  // while it is written.
  HANDLE file = Sys().createFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DebugTrace(L"QVStatModule: cannot create %s, error %lu.\r\n", path.c_str(), GetLastError());
    return false;
  }
  ScopeGuard close([file] { CloseHandle(file); });
  DWORD written = 0;
  // A short write counts as failure even when WriteFile itself succeeds.
  if (!Sys().writeFile(file, bytes, size, &written, nullptr) || written != size) {
    DebugTrace(L"QVStatModule: cannot write %s (%lu of %lu bytes), error %lu.\r\n", path.c_str(), written, size,
               GetLastError());
    return false;
  }
  return true;
}

}  // namespace

std::wstring StatLibraryPath(const std::wstring& folder) { return folder + L"\\rystat.dll"; }

// The library is never looked for beside the executable: an installer runs from its
// download folder, where anyone may have left a "rystat.dll". The installer carries its
// own, which is written into a private folder and loaded from there by its full path.
HMODULE QVStatModule::LoadCarriedLibrary() {
  const BYTE* bytes = nullptr;
  DWORD size = 0;
  if (LoadResourceBytes(nullptr, kStatLibraryName, kStatLibraryType, &bytes, &size) != ResourceFailure::kNone) {
    DebugTrace(L"QVStatModule: the executable carries no statistics library (%s %s).\r\n", kStatLibraryType,
               kStatLibraryName);
    return nullptr;
  }
  privateFolder = NewPrivateFolder();
  if (privateFolder.empty()) return nullptr;
  // Any return after this point removes the new folder and whatever was written into it. Dismiss
  // below keeps the folder while the library stays loaded from it.
  ScopeGuard removeFolder([this] { RemovePrivateFolder(); });
  const std::wstring path = StatLibraryPath(privateFolder);
  if (!WriteNewFile(path, bytes, size)) return nullptr;
  HMODULE loaded = Sys().loadLibrary(path.c_str());
  if (!loaded) {
    DebugTrace(L"QVStatModule: cannot load %s, error %lu.\r\n", path.c_str(), GetLastError());
    return nullptr;
  }
  removeFolder.Dismiss();
  return loaded;
}

void QVStatModule::RemovePrivateFolder() {
  if (privateFolder.empty()) return;
  const std::wstring path = StatLibraryPath(privateFolder);
  // A missing file is tolerated because a failed CreateFile leaves none. The folder is still
  // removed in that case.
  if ((!Sys().deleteFile(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) ||
      !RemoveDirectoryW(privateFolder.c_str())) {
    DebugTrace(L"QVStatModule: cannot remove %s, error %lu.\r\n", privateFolder.c_str(), GetLastError());
  }
  // This is cleared even when removal failed, so a second call does not try again.
  privateFolder.clear();
}

bool ReadProductVersion(HMODULE module, StatVersion& version) {
  ZulSystemCalls& sys = Sys();
  HRSRC found = sys.findResource(module, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16) /* RT_VERSION */);
  HGLOBAL loaded = found ? sys.loadResource(module, found) : nullptr;
  const BYTE* bytes = loaded ? static_cast<const BYTE*>(sys.lockResource(loaded)) : nullptr;
  const DWORD size = bytes ? sys.sizeofResource(module, found) : 0;
  // The root block: length, value length, type, the key "VS_VERSION_INFO", padding to
  // 32 bits, then the fixed information.
  const size_t keyStart = 3 * sizeof(WORD);
  // The size check comes before any read of the header words.
  if (size < keyStart + sizeof(VS_FIXEDFILEINFO)) return false;
  const WORD valueLength = reinterpret_cast<const WORD*>(bytes)[1];
  const wchar_t* key = reinterpret_cast<const wchar_t*>(bytes + keyStart);
  // The key's length is bounded by the bytes left, so a key with no NUL cannot run past the
  // resource.
  const size_t keyUnits = wcsnlen(key, (size - keyStart) / sizeof(wchar_t));
  // For "VS_VERSION_INFO" (15 units): 6 + 16 × 2 = 38, rounded up to a multiple of 4 gives 40.
  const size_t valueStart = (keyStart + (keyUnits + 1) * sizeof(wchar_t) + 3) & ~size_t{3};
  if (valueLength < sizeof(VS_FIXEDFILEINFO) || valueStart + sizeof(VS_FIXEDFILEINFO) > size) return false;
  VS_FIXEDFILEINFO fixed;
  memcpy(&fixed, bytes + valueStart, sizeof(fixed));
  if (fixed.dwSignature != 0xFEEF04BD) return false;
  // Each 32-bit half holds two 16-bit parts. For example, 0x00020003 gives major 2 and minor 3.
  version.major = HIWORD(fixed.dwProductVersionMS);
  version.minor = LOWORD(fixed.dwProductVersionMS);
  version.build = HIWORD(fixed.dwProductVersionLS);
  version.revision = LOWORD(fixed.dwProductVersionLS);
  return true;
}

int32_t ReadStatUnionId() {
  HKEY key = nullptr;
  DWORD value = 0;
  DWORD size = sizeof(value);
  bool read = false;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Orvanta", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    read = RegQueryValueExW(key, L"UnionId", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
               ERROR_SUCCESS &&
           size == sizeof(value);
    RegCloseKey(key);
  }
  // A missing key, a missing value, a value of the wrong size, or any value below 100 all give the
  // default.
  return read && value >= kLowestUnionId ? static_cast<int32_t>(value) : kDefaultUnionId;
}

bool QVStatModule::Init(int32_t newAppId, int32_t newUnionId, const std::wstring& version,
                        const std::wstring& host) {
  appId = newAppId;
  unionId = newUnionId;
  dispatchHost = host;
  // The pool starts before the library loads, so ReportAction's tasks still run when loading
  // fails. They then find every `api` entry null and do nothing.
  Start();
  library = LoadCarriedLibrary();
  if (!library) return false;
  for (int i = 0; i < kStatApiCount; ++i) api[i] = GetProcAddress(library, kStatApiNames[i]);

  // Only the low byte of the app id is passed, and only the low 16 bits of the union id.
  if (api[kStatAppId]) Api<StatWordFn>(api, kStatAppId)(static_cast<uint32_t>(appId) & 0xFF);
  if (api[kStatUnionId]) Api<StatWordFn>(api, kStatUnionId)(static_cast<uint32_t>(unionId) & 0xFFFF);

  StatVersion numbers;
  if (!version.empty()) {
    // Fields that are not parsed keep StatVersion's defaults, so "3.2" reports 3.2.0.1.
    swscanf(version.c_str(), L"%d.%d.%d.%d", &numbers.major, &numbers.minor, &numbers.build, &numbers.revision);
  } else {
    ReadProductVersion(nullptr, numbers);
  }
  if (api[kStatVersionEx])
    Api<StatVersionExFn>(api, kStatVersionEx)(numbers.major, numbers.minor, numbers.build, numbers.revision);

  const std::string ansiHost = WideToAnsi(dispatchHost.c_str());
  if (api[kStatDispatchAddr]) Api<StatAddrFn>(api, kStatDispatchAddr)(ansiHost.c_str(), kDispatchPort);

  wchar_t line[128];
  swprintf(line, 128, L"QVStatModule: Version info: %d.%d.%d.%d\n", numbers.major & 0xFFFF, numbers.minor & 0xFFFF,
           numbers.build & 0xFFFF, numbers.revision & 0xFFFF);
  OutputDebugStringW(line);

  // Only the low byte of stat_init's result is tested.
  return api[kStatInit] && (Api<StatInitFn>(api, kStatInit)() & 0xFF) != 0;
}

bool QVStatModule::ReportAction(int32_t eventId) {
  // The task captures `this`, which stays valid because the singleton lives as long as the
  // process.
  return AddTask([this, eventId] {
    const int32_t ids[1] = {eventId};
    if (api[kStatMutilAction]) Api<StatMutilActionFn>(api, kStatMutilAction)(ids, 1, kActionOptions);
  });
}

void QVStatModule::Shutdown() {
  // The pool stops first, so no worker can call into the library after FreeLibrary. Tasks still
  // queued are discarded.
  Stop();
  if (api[kStatOffline]) Api<StatVoidFn>(api, kStatOffline)();
  if (api[kStatClose]) Api<StatWordFn>(api, kStatClose)(kCloseCode);
  if (library) FreeLibrary(library);
  library = nullptr;
  RemovePrivateFolder();
  // Clearing the entries makes any later call skip the unloaded library.
  for (FARPROC& entry : api) entry = nullptr;
}

void StartInstallStatistics(int32_t appId, const std::wstring& dispatchHost) {
  const int32_t unionId = ReadStatUnionId();
  // Init's result is ignored here, so a missing library does not stop the installation.
  CSingleT<QVStatModule>::Instance()->Init(appId, unionId, L"", dispatchHost);
}

void ReportInstallOptions(bool desktopLaunchSelected, bool autoStartupSelected) {
  const std::shared_ptr<QVStatModule> module = CSingleT<QVStatModule>::Instance();
  // The queue runs in order on one worker, so the desktop choice is always reported before the
  // start-up choice.
  module->ReportAction(desktopLaunchSelected ? kEventDesktopLaunchOn : kEventDesktopLaunchOff);
  module->ReportAction(autoStartupSelected ? kEventAutoStartupOn : kEventAutoStartupOff);
}

void StopInstallStatistics() { CSingleT<QVStatModule>::Instance()->Shutdown(); }
