/*
 * Keeps the settings the exports are given (ids, level, version, online flag and six host/port
 * addresses) in one process-wide State behind a reader/writer lock, and turns each event export
 * into a JSON text sent to a collector. Setters change that State through Update under the
 * exclusive lock. Event exports copy it through Snapshot, then build and send from the copy with
 * no lock held, so a slow send never holds up a setter. Each event picks its address through
 * Collector and goes out through SendBounded, which caps the caller's wait; stat_http_post builds
 * an HTTP request instead. Every export first appends a line through Record.
 */
#include "rystat.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "rystatsend.h"

namespace {

// How long an event may hold up its caller; a collector that cannot be reached by
// then gets the event late or not at all.
constexpr DWORD kEventWaitMs = 1000;
// How long a waiting stat_http_post may take.
constexpr DWORD kHttpWaitMs = 5000;

struct Address {
  std::string host;
  unsigned port = 0;
  // An address counts only with both a host and a nonzero port, so setting an empty or null host,
  // or port 0, makes it unknown again.
  bool Known() const { return !host.empty() && port != 0; }
};

// kAddressCount sizes State::addresses, and each kind is an index into that array.
enum AddressKind { kProxy, kDispatch, kOnline, kAction, kInstall, kLoginout, kAddressCount };

struct State {
  unsigned appId = 0;
  unsigned unionId = 0;
  int level = 0;
  int version[4] = {1, 0, 0, 1};
  bool online = false;
  Address addresses[kAddressCount];
};

SRWLOCK stateLock = SRWLOCK_INIT;
State state;

// Copies the State under the shared lock, so the caller gets ids, version and addresses from one
// moment while setters may run afterwards.
State Snapshot() {
  AcquireSRWLockShared(&stateLock);
  State copy = state;
  ReleaseSRWLockShared(&stateLock);
  return copy;
}

// Runs `change` on the shared State under the exclusive lock; `change` must not call Snapshot or
// Update, because SRW locks cannot be taken recursively.
template <class Change>
void Update(Change change) {
  AcquireSRWLockExclusive(&stateLock);
  change(state);
  ReleaseSRWLockExclusive(&stateLock);
}

// Maps null to "", so a null text argument is logged and stored as empty.
const char* Text(const char* text) { return text ? text : ""; }

// One line per call in the file that RYSTAT_RECORD names, for tests.
void Record(const char* format, ...) {
  wchar_t path[MAX_PATH];
  // The call returns 0 when the variable is unset, or the size it needs (at least MAX_PATH) when
  // the path does not fit; both cases skip recording.
  const DWORD units = GetEnvironmentVariableW(L"RYSTAT_RECORD", path, MAX_PATH);
  if (units == 0 || units >= MAX_PATH) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  // Keeps the last 32 bytes of the buffer for the thread suffix.
  int length = vsnprintf(line, sizeof(line) - 32, format, args);
  va_end(args);
  if (length < 0 || length > static_cast<int>(sizeof(line)) - 32) length = sizeof(line) - 32;
  length += snprintf(line + length, 32, " thread=%lu\n", GetCurrentThreadId());
  // The file is opened for append on each call, so lines from several threads or processes each
  // land at its end; an open failure drops the line.
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

// {"event":..., the ids and version, then `fields` (each starting with a comma)}.
std::string EventJson(const State& s, const char* event, const std::string& fields) {
  char head[256];
  snprintf(head, sizeof(head), "{\"event\":\"%s\",\"appid\":%u,\"unionid\":%u,\"level\":%d,\"version\":\"%d.%d.%d.%d\"",
           event, s.appId, s.unionId, s.level, s.version[0], s.version[1], s.version[2], s.version[3]);
  return head + fields + "}";
}

// Install events go to the install address, the others to the action address; either
// falls back to the dispatch address, and then to the other one.
const Address* Collector(const State& s, bool install) {
  // Example: an install event with only the dispatch and action addresses known tries install,
  // then dispatch, and dispatch wins; a non-install event tries action, dispatch, install.
  const AddressKind order[3] = {install ? kInstall : kAction, kDispatch, install ? kAction : kInstall};
  for (AddressKind kind : order) {
    if (s.addresses[kind].Known()) return &s.addresses[kind];
  }
  // Null when none of the three is known; the proxy, online and loginout addresses are never
  // chosen here.
  return nullptr;
}

int SendEvent(const State& s, bool install, const std::string& json) {
  const Address* collector = Collector(s, install);
  // With no collector nothing is sent and 0 returns; otherwise the result is 1 only if the
  // datagram went out within kEventWaitMs, because the late result is 0.
  if (!collector) return 0;
  RyStatSend send;
  send.host = collector->host;
  send.port = collector->port;
  send.body = json;
  return SendBounded(send, kEventWaitMs, 0);
}

std::wstring Utf8ToWide(const std::string& text) {
  // One wide unit per byte is enough, since UTF-8 never gives more UTF-16 units than bytes; the
  // extra slot takes the NUL that the -1 length makes the call write.
  std::wstring wide(text.size() + 1, L'\0');
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  // The count includes that NUL, so it is dropped; a failed conversion returns 0 and leaves an
  // empty text.
  wide.resize(units > 0 ? units - 1 : 0);
  return wide;
}

void SetAddress(AddressKind kind, const char* name, const char* host, UINT port) {
  Record("%s \"%s\" %u", name, Text(host), port);
  // The host text is copied into the State, so the caller's buffer may go away after the call.
  Update([&](State& s) { s.addresses[kind] = Address{Text(host), port}; });
}

int Install(const char* name, int type) {
  Record("%s %d", name, type);
  const State s = Snapshot();
  return SendEvent(s, true, EventJson(s, "install", ",\"type\":" + std::to_string(type)));
}

}  // namespace

BOOL WINAPI stat_init() {
  Record("stat_init");
  const State s = Snapshot();
  // Returns FALSE without sending when no action, dispatch or install address is known; the start
  // event's own send result does not change the TRUE.
  if (!Collector(s, false)) return FALSE;
  SendEvent(s, false, EventJson(s, "start", std::string()));
  return TRUE;
}

void WINAPI stat_proxy(const char* host, UINT port) { SetAddress(kProxy, "stat_proxy", host, port); }
void WINAPI stat_dispatch_addr(const char* host, UINT port) { SetAddress(kDispatch, "stat_dispatch_addr", host, port); }
void WINAPI stat_online_addr(const char* host, UINT port) { SetAddress(kOnline, "stat_online_addr", host, port); }
void WINAPI stat_action_addr(const char* host, UINT port) { SetAddress(kAction, "stat_action_addr", host, port); }
void WINAPI stat_install_addr(const char* host, UINT port) { SetAddress(kInstall, "stat_install_addr", host, port); }
void WINAPI stat_loginout_addr(const char* host, UINT port) { SetAddress(kLoginout, "stat_loginout_addr", host, port); }

void WINAPI stat_unionid(UINT unionId) {
  Record("stat_unionid %u", unionId);
  Update([&](State& s) { s.unionId = unionId; });
}

void WINAPI stat_appid(UINT appId) {
  Record("stat_appid %u", appId);
  Update([&](State& s) { s.appId = appId; });
}

void WINAPI stat_level(int level) {
  Record("stat_level %d", level);
  Update([&](State& s) { s.level = level; });
}

void WINAPI stat_version(const char* version) {
  Record("stat_version \"%s\"", Text(version));
  int numbers[4] = {1, 0, 0, 1};
  sscanf(Text(version), "%d.%d.%d.%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
  Update([&](State& s) { std::copy(numbers, numbers + 4, s.version); });
}

void WINAPI stat_version_ex(int major, int minor, int build, int revision) {
  Record("stat_version_ex %d %d %d %d", major, minor, build, revision);
  Update([&](State& s) {
    s.version[0] = major;
    s.version[1] = minor;
    s.version[2] = build;
    s.version[3] = revision;
  });
}

void WINAPI stat_online() {
  Record("stat_online");
  Update([](State& s) { s.online = true; });
}

void WINAPI stat_offline() {
  Record("stat_offline");
  Update([](State& s) { s.online = false; });
}

void WINAPI stat_action(int eventId) {
  Record("stat_action %d", eventId);
  const State s = Snapshot();
  SendEvent(s, false, EventJson(s, "action", ",\"ids\":[" + std::to_string(eventId) + "],\"options\":0"));
}

void WINAPI stat_mutilaction(const int* ids, int count, UINT options) {
  std::string list;
  // A null `ids` or a count of 0 or less gives an empty list, and the event still goes out with
  // "ids":[].
  for (int i = 0; ids && i < count; ++i) list += (i ? "," : "") + std::to_string(ids[i]);
  Record("stat_mutilaction [%s] %d %u", list.c_str(), count, options);
  const State s = Snapshot();
  SendEvent(s, false, EventJson(s, "action", ",\"ids\":[" + list + "],\"options\":" + std::to_string(options)));
}

int WINAPI stat_install(int type) { return Install("stat_install", type); }
int WINAPI stat_app_install(int type) { return Install("stat_app_install", type); }

int WINAPI stat_uninstall() {
  Record("stat_uninstall");
  const State s = Snapshot();
  // Passing true sends it to the install address first, like the install events.
  return SendEvent(s, true, EventJson(s, "uninstall", std::string()));
}

int WINAPI stat_close(int code) {
  Record("stat_close %d", code);
  const State s = Snapshot();
  return SendEvent(s, false, EventJson(s, "close", ",\"code\":" + std::to_string(code)));
}

int WINAPI stat_http_post(const char* url, const char* json, int length, BOOL wait) {
  Record("stat_http_post \"%s\" %s %d %d", Text(url), json ? "json" : "null", length, wait);
  const State s = Snapshot();
  RyStatSend send;
  send.http = true;
  send.url = Utf8ToWide(Text(url));
  // The proxy goes to WinHTTP as "host:port"; without a known proxy address the post goes direct.
  if (s.addresses[kProxy].Known())
    send.proxy = Utf8ToWide(s.addresses[kProxy].host + ":" + std::to_string(s.addresses[kProxy].port));
  if (json) {
    // A positive length takes exactly that many bytes, NULs included; 0 or a negative length falls
    // back to strlen.
    send.body.assign(json, length > 0 ? static_cast<size_t>(length) : strlen(json));
  } else {
    send.body = EventJson(s, "install_report", std::string());
  }
  // Waiting gives up to kHttpWaitMs and 0 if the post has not ended by then; not waiting uses a 0
  // ms wait, so 1 comes back as the late result once the thread has started.
  return SendBounded(send, wait ? kHttpWaitMs : 0, wait ? 0 : 1);
}
