// Winsock before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "rystatsend.h"

#include <winhttp.h>

#include <cstdio>

namespace {

// Shared by the caller and the sending thread; whoever leaves last deletes it.
struct SendJob {
  // A copy of the caller's request, so the thread never touches the caller's objects after
  // SendBounded returns.
  RyStatSend send;
  int result = 0;
  // One reference for SendBounded and one for SendThread; whichever calls Release second deletes
  // the job, so a send that outlives the wait still has its data.
  LONG refs = 2;
};

void Release(SendJob* job) {
  // InterlockedDecrement keeps the count exact when both sides release at the same moment.
  if (InterlockedDecrement(&job->refs) == 0) delete job;
}

int SendDatagram(const RyStatSend& send) {
  WSADATA data;
  // Each send starts and ends its own use of Winsock, so the library needs no process-wide set-up;
  // a start-up failure returns 0.
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  addrinfo hints = {};
  // IPv4 only: a host that resolves only to IPv6 gives no address and a result of 0.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  char port[16];
  snprintf(port, sizeof(port), "%u", send.port);
  addrinfo* found = nullptr;
  int sent = 0;
  if (getaddrinfo(send.host.c_str(), port, &hints, &found) == 0) {
    SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket != INVALID_SOCKET) {
      const int length = static_cast<int>(send.body.size());
      // Only the first resolved address is used; 1 means the whole body left in one datagram,
      // which says nothing about delivery.
      sent = sendto(socket, send.body.data(), length, 0, found->ai_addr, static_cast<int>(found->ai_addrlen)) == length;
      closesocket(socket);
    }
    freeaddrinfo(found);
  }
  WSACleanup();
  return sent;
}

// WinHTTP is no known system library: load it from System32 only. Once loaded it stays
// for the life of the process: its own pool threads (name resolution under a time-out,
// the connection cache) may still run inside it after a request's handles are closed,
// and unloading it under them crashes the process.
struct WinHttpCalls {
  HMODULE module = nullptr;
  decltype(&WinHttpCrackUrl) crackUrl = nullptr;
  decltype(&WinHttpOpen) open = nullptr;
  decltype(&WinHttpSetTimeouts) setTimeouts = nullptr;
  decltype(&WinHttpConnect) connect = nullptr;
  decltype(&WinHttpOpenRequest) openRequest = nullptr;
  decltype(&WinHttpSendRequest) sendRequest = nullptr;
  decltype(&WinHttpReceiveResponse) receiveResponse = nullptr;
  decltype(&WinHttpQueryHeaders) queryHeaders = nullptr;
  decltype(&WinHttpCloseHandle) closeHandle = nullptr;

  WinHttpCalls() {
    // LOAD_LIBRARY_SEARCH_SYSTEM32 limits the search to System32, so a winhttp.dll in the
    // program's folder is never picked up.
    module = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return;
    Resolve(crackUrl, "WinHttpCrackUrl");
    Resolve(open, "WinHttpOpen");
    Resolve(setTimeouts, "WinHttpSetTimeouts");
    Resolve(connect, "WinHttpConnect");
    Resolve(openRequest, "WinHttpOpenRequest");
    Resolve(sendRequest, "WinHttpSendRequest");
    Resolve(receiveResponse, "WinHttpReceiveResponse");
    Resolve(queryHeaders, "WinHttpQueryHeaders");
    Resolve(closeHandle, "WinHttpCloseHandle");
  }
  // PostOverHttp returns 0 before making any call if even one entry point is missing.
  bool Complete() const {
    return crackUrl && open && setTimeouts && connect && openRequest && sendRequest && receiveResponse &&
           queryHeaders && closeHandle;
  }

 private:
  template <class Fn>
  void Resolve(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

// Loaded by the first post and never freed, not even when this library is unloaded.
const WinHttpCalls& WinHttp() {
  // A function-local static is built once and thread-safely, so concurrent first posts load
  // WinHTTP a single time.
  static const WinHttpCalls calls;
  return calls;
}

// The WinHTTP time-out for each phase (resolve, connect, send, receive), so a post thread can run
// well past the caller's wait; SendBounded lets it finish on its own.
constexpr int kHttpPhaseMs = 3000;

int PostOverHttp(const RyStatSend& send) {
  const WinHttpCalls& http = WinHttp();
  if (!http.Complete()) return 0;
  wchar_t host[256] = {};
  wchar_t path[2048] = {};
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  // The lengths give the buffer sizes in wide characters; cracking the URL fails when the host or
  // path does not fit in its buffer.
  parts.dwHostNameLength = ARRAYSIZE(host);
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = ARRAYSIZE(path);
  if (!http.crackUrl(send.url.c_str(), 0, 0, &parts)) return 0;

  const bool viaProxy = !send.proxy.empty();
  HINTERNET session = http.open(L"rystat/1.0", viaProxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                                viaProxy ? send.proxy.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return 0;
  http.setTimeouts(session, kHttpPhaseMs, kHttpPhaseMs, kHttpPhaseMs, kHttpPhaseMs);
  HINTERNET connection = http.connect(session, host, parts.nPort, 0);
  HINTERNET request = connection ? http.openRequest(connection, L"POST", path, nullptr, WINHTTP_NO_REFERER,
                                                    WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                    parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)
                                 : nullptr;
  DWORD status = 0;
  DWORD size = sizeof(status);
  const DWORD length = static_cast<DWORD>(send.body.size());
  // Each step runs only if the one before it succeeded. The -1 header length means a
  // NUL-terminated header, and the body is passed as both the optional data and the total length,
  // so it goes with the request itself.
  const bool answered =
      request &&
      http.sendRequest(request, L"Content-Type: application/json\r\n", static_cast<DWORD>(-1),
                       const_cast<char*>(send.body.data()), length, length, 0) &&
      http.receiveResponse(request, nullptr) &&
      http.queryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
  // The handles close from the innermost out: request, then connection, then session.
  if (request) http.closeHandle(request);
  if (connection) http.closeHandle(connection);
  http.closeHandle(session);
  // Only a 2xx status counts; a redirect or error status, or any failed step, gives 0.
  return answered && status >= 200 && status < 300 ? 1 : 0;
}

DWORD WINAPI SendThread(void* parameter) {
  SendJob* job = static_cast<SendJob*>(parameter);
  // SendBounded reads this result only if it was still waiting when the thread ended.
  job->result = job->send.http ? PostOverHttp(job->send) : SendDatagram(job->send);
  Release(job);
  // The thread holds a reference to this library, so a caller's FreeLibrary cannot
  // pull the code from under a late send.
  HMODULE self = nullptr;
  // Gets this module's handle without adding a reference, because the reference SendBounded took
  // is the one released here.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&SendThread), &self);
  // Releases that reference and exits in one call, so none of this module's code runs after the
  // library may have been unloaded.
  FreeLibraryAndExitThread(self, 0);
}

}  // namespace

int SendBounded(const RyStatSend& send, DWORD waitMs, int lateResult) {
  // The job lives on the heap because the thread may outlive this call.
  SendJob* job = new SendJob{send};
  HMODULE self = nullptr;
  // Adds one reference to this library for the thread to release when it exits; if that fails,
  // nothing is sent and 0 returns.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&SendThread), &self)) {
    delete job;
    return 0;
  }
  HANDLE thread = CreateThread(nullptr, 0, SendThread, job, 0, nullptr);
  if (!thread) {
    // The thread never ran, so the module reference and both job references are undone here, and
    // the job is deleted directly.
    FreeLibrary(self);
    delete job;
    return 0;
  }
  // A time-out or a failed wait counts as not ended, and the thread keeps running.
  const bool ended = WaitForSingleObject(thread, waitMs) == WAIT_OBJECT_0;
  CloseHandle(thread);
  // job->result is read only after the thread has ended, so it never races the thread's write.
  const int result = ended ? job->result : lateResult;
  // If the thread is still running, its own Release deletes the job later.
  Release(job);
  return result;
}
