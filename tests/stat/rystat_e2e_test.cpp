// rystat.dll for real. With the local collector (tools/statcollector): the module's
// start, two option reports and its goodbye (in-process, and from an interactive
// installation driven through its window), and the install script's report through the
// native call table, arrive as the JSON messages the collector prints, and every call
// is recorded with its thread. Without a collector: every call returns within the
// library's time-out, and the delays are printed.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <tlhelp32.h>

#include "../e2e/e2esupport.h"
#include "childprocess.h"
#include "localhttpserver.h"
#include "qvbase/base/textconv.h"
#include "qvbase/stat/qvstatmodule.h"
#include "scriptrun.h"
#include "skinnedwindow.h"
#include "stattestsupport.h"
#include "testinstaller.h"
#include "windowdriver.h"

namespace {

using namespace std::chrono_literals;
using zultest::WaitFor;

std::wstring Env(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  const DWORD units = GetEnvironmentVariableW(name, value, MAX_PATH);
  return units && units < MAX_PATH ? value : L"";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The collector's lines once `count` have arrived, or what arrived in ten seconds.
std::vector<std::string> Arrived(const std::wstring& log, size_t count) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100 && lines.size() < count; ++i) {
    lines = Lines(zultest::ReadSharedFile(log));
    if (lines.size() < count) Sleep(100);
  }
  return lines;
}

std::string Json(const char* event, int level, const std::string& version, const std::string& fields, int appId = 50,
                 int unionId = 29500) {
  char head[200];
  snprintf(head, sizeof(head), "{\"event\":\"%s\",\"appid\":%d,\"unionid\":%d,\"level\":%d,\"version\":\"%s\"",
           event, appId, unionId, level, version.c_str());
  return head + fields + "}";
}

// The recorded calls without their thread suffixes, checking on the way that the action
// calls came from one thread other than `self` and every other call from `self`.
std::vector<std::string> CallsFromThreads(const std::wstring& record, DWORD self) {
  const std::string selfSuffix = " thread=" + std::to_string(self);
  std::vector<std::string> calls = Lines(zultest::ReadSharedFile(record));
  std::string workerSuffix;
  for (std::string& call : calls) {
    const size_t at = call.rfind(" thread=");
    EXPECT_NE(at, std::string::npos) << call;
    if (at == std::string::npos) continue;
    const std::string suffix = call.substr(at);
    call.resize(at);
    if (call.rfind("stat_mutilaction", 0) == 0) {
      EXPECT_NE(suffix, selfSuffix) << call;
      if (workerSuffix.empty()) workerSuffix = suffix;
      EXPECT_EQ(suffix, workerSuffix) << "actions from more than one thread";
    } else {
      EXPECT_EQ(suffix, selfSuffix) << call;
    }
  }
  return calls;
}

TEST(RyStatCollector, ReportsArriveAndEveryCallIsRecorded) {
  const std::wstring log = Env(L"STATCOLLECTOR_LOG");
  const std::string httpPort = WideToUtf8(Env(L"STATCOLLECTOR_HTTP_PORT"));
  ASSERT_FALSE(log.empty()) << "run me through tools/statcollector/statcollector.py --log FILE";
  zultest::CTempFolder folder(L"rystat_e2e");
  const std::wstring record = folder.File(L"calls.txt");
  SetEnvironmentVariableW(L"RYSTAT_RECORD", record.c_str());

  // The interactive run's module, with the rystat.dll that this program carries.
  auto module = std::make_shared<QVStatModule>();
  EXPECT_TRUE(module->Init(50, 29500, L"", L"127.0.0.1"));
  EXPECT_TRUE(module->ReportAction(kEventDesktopLaunchOn));
  EXPECT_TRUE(module->ReportAction(kEventAutoStartupOff));
  ASSERT_TRUE(Drain(*module));
  module->Shutdown();

  // The install script's report, through the native call table as the script makes it.
  PrepareScriptGlobals();
  const std::string url = "http://127.0.0.1:" + httpPort + "/api/InstallStat";
  const std::string script = "local path = [[" + PathBesideTests(L"rystat.dll") + "]]\n" + R"(
    local lib = GLibTab[path]
    local function get(name, kind)
      local f, err = lib:Get(name, kind)
      assert(f, 'GetProcAddress "' .. name .. '" failed, errcode : ' .. tostring(err))
      return f
    end
    get('stat_unionid')(29500)
    get('stat_appid')(50)
    get('stat_level')(2)
    get('stat_version_ex')(1, 0, 0, 32)
    get('stat_install_addr')('127.0.0.1', 8700)
    if not get('stat_init', 'bool')() then return 'stat_init failed!' end
    local installed = get('stat_install', 'int')(1)
    local posted = get('stat_http_post', 'int')(')" + url + R"(', nil, 0, true)
    get('stat_close')(50)
    lib:UnLoad()
    GLibTab[path] = nil
    return installed, posted)";
  EXPECT_EQ(RunScript(script), "1, 1");

  const std::vector<std::string> arrived = Arrived(log, 8);
  const std::vector<std::string> expected = {
      "udp 8700 " + Json("start", 0, "1.0.0.32", ""),
      "udp 8700 " + Json("action", 0, "1.0.0.32", ",\"ids\":[25103],\"options\":256"),
      "udp 8700 " + Json("action", 0, "1.0.0.32", ",\"ids\":[25106],\"options\":256"),
      "udp 8700 " + Json("close", 0, "1.0.0.32", ",\"code\":200"),
      "udp 8700 " + Json("start", 2, "1.0.0.32", ""),
      "udp 8700 " + Json("install", 2, "1.0.0.32", ",\"type\":1"),
      "http /api/InstallStat " + Json("install_report", 2, "1.0.0.32", ""),
      "udp 8700 " + Json("close", 2, "1.0.0.32", ",\"code\":50"),
  };
  EXPECT_EQ(arrived, expected);

  // The record: the module's configuration and goodbye on this thread, the actions on
  // its one worker; then the script's calls, also on this thread.
  const std::vector<std::string> calls = CallsFromThreads(record, GetCurrentThreadId());
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "stat_appid 50", "stat_unionid 29500", "stat_version_ex 1 0 0 32",
                       "stat_dispatch_addr \"127.0.0.1\" 8700", "stat_init", "stat_mutilaction [25103] 1 256",
                       "stat_mutilaction [25106] 1 256", "stat_offline", "stat_close 200", "stat_unionid 29500",
                       "stat_appid 50", "stat_level 2", "stat_version_ex 1 0 0 32",
                       "stat_install_addr \"127.0.0.1\" 8700", "stat_init", "stat_install 1",
                       "stat_http_post \"" + url + "\" null 0 1", "stat_close 50"}));
  SetEnvironmentVariableW(L"RYSTAT_RECORD", nullptr);
}

// Milliseconds that `call` took; printed.
long long Timed(const char* what, const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  printf("unreachable collector: %-60s %lld ms\n", what, ms);
  fflush(stdout);
  return ms;
}

template <class Fn>
Fn Export(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// An event waits at most 1 s for its send, a waiting post at most 5 s; the margin is
// for scheduling on a loaded machine.
constexpr long long kEventBoundMs = 1500;
constexpr long long kPostBoundMs = 6000;

TEST(RyStatUnreachable, CallsReturnWithinTheTimeOut) {
  // The interactive run's module with a dispatch host that cannot be found: the install
  // goes on, and the goodbye costs at most one event time-out.
  auto module = std::make_shared<QVStatModule>();
  // Init writes and loads the library, then sends the start event.
  EXPECT_LE(Timed("Init with host collector.invalid", [&] { module->Init(50, 29500, L"", L"collector.invalid"); }),
            2 * kEventBoundMs);
  module->ReportAction(kEventDesktopLaunchOff);
  module->ReportAction(kEventAutoStartupOff);
  EXPECT_LE(Timed("two reports and Shutdown", [&] {
              EXPECT_TRUE(Drain(*module));
              module->Shutdown();
            }),
            3 * kEventBoundMs);

  HMODULE library = LoadLibraryW(BesideTests(L"rystat.dll").c_str());
  ASSERT_NE(library, nullptr);
  const auto address = Export<void(WINAPI*)(const char*, UINT)>(library, "stat_dispatch_addr");
  const auto action = Export<void(WINAPI*)(const int*, int, UINT)>(library, "stat_mutilaction");
  const auto close = Export<int(WINAPI*)(int)>(library, "stat_close");
  const auto post = Export<int(WINAPI*)(const char*, const char*, int, BOOL)>(library, "stat_http_post");
  const int ids[1] = {kEventDesktopLaunchOn};
  struct Case {
    const char* host;
    const char* what;
  };
  for (const Case& c : {Case{"collector.invalid", "action to collector.invalid"},
                        Case{"127.0.0.1", "action to 127.0.0.1:8700, nobody listening"},
                        Case{"10.255.255.1", "action to 10.255.255.1 (no route)"}}) {
    address(c.host, 8700);
    EXPECT_LE(Timed(c.what, [&] { action(ids, 1, 256); }), kEventBoundMs);
  }
  EXPECT_LE(Timed("close to 10.255.255.1", [&] { close(200); }), kEventBoundMs);
  int answer = -1;
  EXPECT_LE(Timed("waiting post to 127.0.0.1:9 (refused)",
                  [&] { answer = post("http://127.0.0.1:9/api/InstallStat", "{}", 0, TRUE); }),
            kPostBoundMs);
  EXPECT_EQ(answer, 0);
  EXPECT_LE(Timed("waiting post to 10.255.255.1 (no route)",
                  [&] { answer = post("http://10.255.255.1:9/api/InstallStat", nullptr, 0, TRUE); }),
            kPostBoundMs);
  EXPECT_EQ(answer, 0);
  // A server that takes the connection and never answers.
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET silent = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(local);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  getsockname(silent, reinterpret_cast<sockaddr*>(&local), &length);
  const std::string silentUrl = "http://127.0.0.1:" + std::to_string(ntohs(local.sin_port)) + "/api/InstallStat";
  EXPECT_LE(Timed("waiting post to a server that never answers",
                  [&] { answer = post(silentUrl.c_str(), "{}", 0, TRUE); }),
            kPostBoundMs);
  EXPECT_EQ(answer, 0);
  closesocket(silent);
  WSACleanup();
  EXPECT_LE(Timed("post without waiting", [&] { post("http://10.255.255.1:9/", nullptr, 0, FALSE); }), 500);
  // Late sends keep the library loaded until they end; unloading now is safe.
  FreeLibrary(library);
}

// A UDP socket of its own on a loopback port that the system chooses.
class CUdpListener {
 public:
  CUdpListener() : socket_(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(local);
    if (bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
        getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) == 0)
      port_ = ntohs(local.sin_port);
  }
  ~CUdpListener() { closesocket(socket_); }
  CUdpListener(const CUdpListener&) = delete;
  CUdpListener& operator=(const CUdpListener&) = delete;

  unsigned short Port() const { return port_; }
  // The next datagram's text, or empty when none arrives within `timeoutMs`.
  std::string Next(DWORD timeoutMs) const {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval wait = {static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) != 1) return std::string();
    char text[2048];
    const int length = recv(socket_, text, sizeof(text), 0);
    return length > 0 ? std::string(text, length) : std::string();
  }

 private:
  SOCKET socket_;
  unsigned short port_ = 0;
};

struct WinsockScope {
  WinsockScope() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockScope() { WSACleanup(); }
};

// Which of the three addresses a case gives the library, and where each kind of event
// must then arrive.
enum Collector { kNone, kInstallAddress, kActionAddress, kDispatchAddress };

struct AddressCase {
  const char* name;
  bool install, action, dispatch;  // the addresses given
  Collector installEvents;         // install and uninstall
  Collector otherEvents;           // start, action and close
};

void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class RyStatAddresses : public testing::TestWithParam<AddressCase> {};

// Install events go to the install address and the others to the action address; either
// falls back to the dispatch address, and then to the other one. Each address is a port
// of its own, so the port an event arrives at tells which address the library chose.
TEST_P(RyStatAddresses, EachEventGoesToItsAddressBeforeTheDispatchOne) {
  const AddressCase& c = GetParam();
  WinsockScope winsock;
  const CUdpListener listeners[4];  // indexed by Collector; [kNone] is never given
  for (const CUdpListener& listener : listeners) ASSERT_NE(listener.Port(), 0);
  HMODULE library = LoadLibraryW(BesideTests(L"rystat.dll").c_str());
  ASSERT_NE(library, nullptr);
  const auto set = [&](const char* name, bool given, Collector which) {
    Export<void(WINAPI*)(const char*, UINT)>(library, name)(given ? "127.0.0.1" : "", given ? listeners[which].Port() : 0);
  };
  set("stat_install_addr", c.install, kInstallAddress);
  set("stat_action_addr", c.action, kActionAddress);
  set("stat_dispatch_addr", c.dispatch, kDispatchAddress);
  const struct {
    const char* event;
    bool install;
    std::function<void()> call;
  } kEvents[] = {
      {"start", false, [&] { Export<BOOL(WINAPI*)()>(library, "stat_init")(); }},
      {"install", true, [&] { Export<int(WINAPI*)(int)>(library, "stat_install")(1); }},
      {"action", false, [&] { Export<void(WINAPI*)(int)>(library, "stat_action")(7); }},
      {"uninstall", true, [&] { Export<int(WINAPI*)()>(library, "stat_uninstall")(); }},
      {"close", false, [&] { Export<int(WINAPI*)(int)>(library, "stat_close")(3); }},
  };
  for (const auto& e : kEvents) {
    SCOPED_TRACE(e.event);
    e.call();
    const Collector expected = e.install ? c.installEvents : c.otherEvents;
    const std::string arrived = listeners[expected].Next(10000);
    EXPECT_EQ(arrived.rfind(std::string("{\"event\":\"") + e.event + "\"", 0), 0u) << arrived;
    for (const Collector other : {kInstallAddress, kActionAddress, kDispatchAddress}) {
      if (other != expected) EXPECT_EQ(listeners[other].Next(0), "") << "also at address " << other;
    }
  }
  FreeLibrary(library);
}

INSTANTIATE_TEST_SUITE_P(
    Given, RyStatAddresses,
    testing::Values(AddressCase{"All", true, true, true, kInstallAddress, kActionAddress},
                    AddressCase{"InstallAndDispatch", true, false, true, kInstallAddress, kDispatchAddress},
                    AddressCase{"ActionAndDispatch", false, true, true, kDispatchAddress, kActionAddress},
                    AddressCase{"InstallOnly", true, false, false, kInstallAddress, kInstallAddress},
                    AddressCase{"ActionOnly", false, true, false, kActionAddress, kActionAddress},
                    AddressCase{"DispatchOnly", false, false, true, kDispatchAddress, kDispatchAddress}),
    [](const testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// WinHTTP runs work of its own on pool threads (name resolution under a time-out, its
// connection cache) that may still be inside it after a post's handles are closed. Many
// waiting posts, the library unloaded after every batch: WinHTTP stays loaded, every post
// is answered, and the process is still here to say so.
TEST(RyStatUnload, ManyPostsAndUnloadsLeaveWinHttpLoaded) {
  LocalHttpServer server;
  const std::string url = server.Url("/api/InstallStat");
  constexpr int kRounds = 5, kPosts = 20;
  for (int round = 0; round < kRounds; ++round) {
    HMODULE library = LoadLibraryW(BesideTests(L"rystat.dll").c_str());
    ASSERT_NE(library, nullptr);
    const auto post = Export<int(WINAPI*)(const char*, const char*, int, BOOL)>(library, "stat_http_post");
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(post(url.c_str(), "{}", 0, TRUE), 1) << "round " << round << " post " << i;
    ASSERT_TRUE(FreeLibrary(library));
    EXPECT_NE(GetModuleHandleW(L"winhttp.dll"), nullptr) << "round " << round << ": WinHTTP unloaded";
  }
  EXPECT_EQ(server.Requests().size(), static_cast<size_t>(kRounds * kPosts));
}

// The full paths of the modules named `name` that process `id` has loaded.
std::vector<std::wstring> LoadedModules(DWORD id, const wchar_t* name) {
  std::vector<std::wstring> paths;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, id);
  if (snapshot == INVALID_HANDLE_VALUE) return paths;
  MODULEENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szModule, name) == 0) paths.push_back(entry.szExePath);
  }
  CloseHandle(snapshot);
  return paths;
}

// The private folders of the statistics library in `temp`.
std::vector<std::wstring> StatFolders(const std::wstring& temp) {
  std::vector<std::wstring> folders;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((temp + L"\\" + kStatFolderPrefix + L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return folders;
  do folders.push_back(temp + L"\\" + entry.cFileName);
  while (FindNextFileW(search, &entry));
  FindClose(search);
  return folders;
}

// An interactive installation through its real window, as a user makes it (the desktop
// option left selected, the auto-start option cleared with a mouse click), reports
// through the rystat.dll that the installer carries: the start before the window, the
// two options of the accepted install click, the close after the window, in this order.
// The library is loaded from a private folder in the installer's temporary folder,
// removed at the end; a rystat.dll planted beside the installer is never loaded.
TEST(RyStatInteractive, ReportsStartOptionsAndCloseInOrder) {
  const std::wstring log = Env(L"STATCOLLECTOR_LOG");
  ASSERT_FALSE(log.empty()) << "run me through tools/statcollector/statcollector.py --log FILE";
  CoInitialize(nullptr);  // accessibility is COM
  zultest::CTempFolder folder(L"rystat_interactive");
  const std::wstring temp = folder.File(L"tmp");
  CreateDirectoryW(temp.c_str(), nullptr);
  PackedResource skin{L"ZIP", L"249", {}};
  ASSERT_TRUE(ReadWholeFile(ZUL_DIALOG_SKIN_ZIP, skin.data));
  PackedResource library{kStatLibraryType, kStatLibraryName, {}};
  ASSERT_TRUE(ReadWholeFile(BesideTests(L"rystat.dll"), library.data));
  const std::wstring exe = e2e::BuildTestInstallerWith(
      folder,
      e2e::ConfigScript(folder.File(L"app"), "global_udp_install_uninstall_url = '127.0.0.1'\n"
                                             "global_startup_check_visable = true\n"
                                             "global_startup_check = true\n"
                                             "global_show_completewindow = true\n"),
      e2e::RecordingScript(folder.File(L"report.txt")),
      {skin, e2e::StubBootstrapper(folder, "version=122.0.2365.46"), library});
  ASSERT_FALSE(exe.empty());
  const std::wstring planted = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"rystat.dll";
  ASSERT_TRUE(CopyFileW(ZUL_PLANTED_RYSTAT_DLL, planted.c_str(), FALSE));

  const std::wstring record = folder.File(L"calls.txt");
  wchar_t savedTemp[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TMP", savedTemp, MAX_PATH);
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  SetEnvironmentVariableW(L"RYSTAT_RECORD", record.c_str());
  zultest::CChildProcess installer(L"\"" + exe + L"\"");
  SetEnvironmentVariableW(L"RYSTAT_RECORD", nullptr);
  SetEnvironmentVariableW(L"TMP", savedTemp);
  ASSERT_TRUE(installer.Started());

  HWND dialog = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        dialog = FindWindowW(L"CDlgInstall", nullptr);
        DWORD owner = 0;
        GetWindowThreadProcessId(dialog, &owner);
        return dialog && owner == installer.Id() && IsWindowVisible(dialog);
      },
      60000))
      << "no dialog";
  zultest::AccessibleControl control;
  const auto find = [&](const wchar_t* name) { return zultest::FindAccessibleControl(dialog, name, control); };
  const auto click = [&](const wchar_t* name) {
    ASSERT_TRUE(find(name)) << WideToUtf8(name);
    SetForegroundWindow(dialog);
    ASSERT_TRUE(zultest::ClickAt(zultest::CentreOf(control)));
  };
  ASSERT_TRUE(WaitFor([&] { return find(L"BtnInstall"); }, 10000));

  // While the window is up: the library that runs is the carried one, in its private folder.
  const std::vector<std::wstring> folders = StatFolders(temp);
  ASSERT_EQ(folders.size(), 1u);
  const std::vector<std::wstring> loaded = LoadedModules(installer.Id(), L"rystat.dll");
  ASSERT_EQ(loaded.size(), 1u) << "rystat.dll loaded " << loaded.size() << " times";
  EXPECT_EQ(_wcsicmp(loaded[0].c_str(), StatLibraryPath(folders[0]).c_str()), 0) << WideToUtf8(loaded[0]);

  ASSERT_TRUE(find(L"CheckDesktopLaunch"));
  EXPECT_TRUE(control.state & STATE_SYSTEM_CHECKED) << "the skin selects it";
  ASSERT_NO_FATAL_FAILURE(click(L"CheckAutoStartup"));
  ASSERT_TRUE(WaitFor([&] { return find(L"CheckAutoStartup") && !(control.state & STATE_SYSTEM_CHECKED); }, 5000));
  ASSERT_NO_FATAL_FAILURE(click(L"BtnInstall"));
  ASSERT_TRUE(WaitFor([&] { return find(L"BtnStart") && !(control.state & STATE_SYSTEM_INVISIBLE); }, 120000))
      << "completion view";
  ASSERT_NO_FATAL_FAILURE(click(L"BtnClose"));  // asks nothing on the completion view
  ASSERT_TRUE(installer.Wait(30000));
  EXPECT_EQ(installer.ExitCode(), 0u);

  HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  StatVersion numbers;
  ReadProductVersion(image, numbers);
  FreeLibrary(image);
  const std::string version = VersionText(numbers);
  const int appId = e2e::UniqueAppId() & 0xFF;
  const int unionId = ReadStatUnionId();
  const std::vector<std::string> arrived = Arrived(log, 4);
  EXPECT_EQ(arrived, (std::vector<std::string>{
                         "udp 8700 " + Json("start", 0, version, "", appId, unionId),
                         "udp 8700 " + Json("action", 0, version, ",\"ids\":[25103],\"options\":256", appId, unionId),
                         "udp 8700 " + Json("action", 0, version, ",\"ids\":[25106],\"options\":256", appId, unionId),
                         "udp 8700 " + Json("close", 0, version, ",\"code\":200", appId, unionId)}));

  // The library's own record: configuration and goodbye on the installer's main thread,
  // the actions on the pool's worker.
  const std::vector<std::string> calls = Lines(zultest::ReadSharedFile(record));
  ASSERT_FALSE(calls.empty());
  const std::string first = calls.front();
  const DWORD mainThread = std::stoul(first.substr(first.rfind("thread=") + 7));
  EXPECT_EQ(CallsFromThreads(record, mainThread),
            (std::vector<std::string>{"stat_appid " + std::to_string(appId), "stat_unionid " + std::to_string(unionId),
                                      "stat_version_ex " + std::to_string(numbers.major) + " " +
                                          std::to_string(numbers.minor) + " " + std::to_string(numbers.build) + " " +
                                          std::to_string(numbers.revision),
                                      "stat_dispatch_addr \"127.0.0.1\" 8700", "stat_init",
                                      "stat_mutilaction [25103] 1 256", "stat_mutilaction [25106] 1 256",
                                      "stat_offline", "stat_close 200"}));

  EXPECT_EQ(GetFileAttributesW((planted + L".loaded").c_str()), INVALID_FILE_ATTRIBUTES)
      << "the rystat.dll beside the installer was loaded";
  EXPECT_TRUE(StatFolders(temp).empty()) << "the private folder is removed at the end";
  CoUninitialize();
}

}  // namespace
