// rystat.dll for real. With the local collector (tools/statcollector): the module's
// two option reports and its goodbye, and the install script's report through the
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

#include "qvbase/base/textconv.h"
#include "qvbase/stat/qvstatmodule.h"
#include "scriptrun.h"
#include "stattestsupport.h"
#include "testinstaller.h"

namespace {

using namespace std::chrono_literals;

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

std::string Json(const char* event, int level, const char* version, const std::string& fields) {
  char head[200];
  snprintf(head, sizeof(head), "{\"event\":\"%s\",\"appid\":50,\"unionid\":29500,\"level\":%d,\"version\":\"%s\"", event,
           level, version);
  return head + fields + "}";
}

TEST(RyStatCollector, ReportsArriveAndEveryCallIsRecorded) {
  const std::wstring log = Env(L"STATCOLLECTOR_LOG");
  const std::string httpPort = WideToUtf8(Env(L"STATCOLLECTOR_HTTP_PORT"));
  ASSERT_FALSE(log.empty()) << "run me through tools/statcollector/statcollector.py --log FILE";
  zultest::CTempFolder folder(L"rystat_e2e");
  const std::wstring record = folder.File(L"calls.txt");
  SetEnvironmentVariableW(L"RYSTAT_RECORD", record.c_str());

  // The interactive run's module, with rystat.dll next to this program.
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

  const std::vector<std::string> arrived = Arrived(log, 6);
  const std::vector<std::string> expected = {
      "udp 8700 " + Json("action", 0, "1.0.0.32", ",\"ids\":[25103],\"options\":256"),
      "udp 8700 " + Json("action", 0, "1.0.0.32", ",\"ids\":[25106],\"options\":256"),
      "udp 8700 " + Json("close", 0, "1.0.0.32", ",\"code\":200"),
      "udp 8700 " + Json("install", 2, "1.0.0.32", ",\"type\":1"),
      "http /api/InstallStat " + Json("install_report", 2, "1.0.0.32", ""),
      "udp 8700 " + Json("close", 2, "1.0.0.32", ",\"code\":50"),
  };
  EXPECT_EQ(arrived, expected);

  // The record: the module's configuration and goodbye on this thread, the actions on
  // its one worker; then the script's calls, also on this thread.
  const std::string self = " thread=" + std::to_string(GetCurrentThreadId());
  std::vector<std::string> calls = Lines(zultest::ReadSharedFile(record));
  std::string workerSuffix;
  for (std::string& call : calls) {
    const size_t at = call.rfind(" thread=");
    ASSERT_NE(at, std::string::npos) << call;
    const std::string suffix = call.substr(at);
    call.resize(at);
    if (call.rfind("stat_mutilaction", 0) == 0) {
      EXPECT_NE(suffix, self) << call;
      if (workerSuffix.empty()) workerSuffix = suffix;
      EXPECT_EQ(suffix, workerSuffix) << "actions from more than one thread";
    } else {
      EXPECT_EQ(suffix, self) << call;
    }
  }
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
  EXPECT_LE(Timed("Init with host collector.invalid", [&] { module->Init(50, 29500, L"", L"collector.invalid"); }),
            kEventBoundMs);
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

}  // namespace
