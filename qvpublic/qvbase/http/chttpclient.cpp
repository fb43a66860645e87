#include "chttpclient.h"

#include <curl/curl.h>

#include <mutex>
#include <string_view>

#include "qvbase/log/qvbaselog.h"
#include "qvbase/base/scopeguard.h"

namespace {

const char* const kHeaders[] = {"Accept: application/json", "Content-Type: application/json",
                                "charsets: utf-8"};
const char kFallbackDnsServers[] = "223.5.5.5,119.29.29.29,114.114.114.114,8.8.8.8,4.4.4.4";

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<std::string*>(user);
  const size_t bytes = size * count;
  constexpr size_t kMax = CHttpClient::kMaxResponseBytes;
  // Zero makes libcurl end the transfer with a write error.
  if (!response || response->size() > kMax || bytes > kMax - response->size()) return 0;
  response->append(data, bytes);
  return bytes;
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void*) {
  const std::string_view text(data, size);
  switch (type) {
    case CURLINFO_TEXT:
      LogInfo("[TEXT] {}", text);
      break;
    case CURLINFO_HEADER_IN:
      LogInfo("[HEADER_IN] {}", text);
      break;
    case CURLINFO_HEADER_OUT:
      LogInfo("[HEADER_OUT] {}", text);
      break;
    case CURLINFO_DATA_IN:
      LogInfo("[DATA_IN] {}", text);
      break;
    case CURLINFO_DATA_OUT:
      LogInfo("[DATA_OUT] {}", text);
      break;
    default:
      break;
  }
  return 0;
}

// Whether libcurl's process-wide set-up is made; libcurl's own functions for it are not
// safe beside any other call of libcurl.
struct TGlobalState {
  std::mutex lock;
  bool made = false;
};

TGlobalState& GlobalState() {
  static TGlobalState state;
  return state;
}

bool MakeGlobal() {
  TGlobalState& state = GlobalState();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.made) return true;
  const CURLcode result = curl_global_init(CURL_GLOBAL_ALL);
  if (result != CURLE_OK) {
    LogInfo("curl_global_init failed: {}", static_cast<int>(result));
    return false;
  }
  return state.made = true;
}

}  // namespace

CHttpScope::~CHttpScope() {
  TGlobalState& state = GlobalState();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.made) curl_global_cleanup();
  state.made = false;
}

std::string& CHttpClient::DefaultCaFile() {
  static std::string file;
  return file;
}

int CHttpClient::Post(const std::string& url, const std::string& body, std::string* response) {
  // libcurl reads the address up to its first NUL: never post to a shortened one.
  if (url.find('\0') != std::string::npos) return CURLE_URL_MALFORMAT;
  if (!MakeGlobal()) return CURLE_FAILED_INIT;
  CURL* curl = curl_easy_init();
  if (!curl) return CURLE_FAILED_INIT;
  curl_slist* headers = nullptr;
  ScopeGuard cleanup([curl, &headers] {
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
  });
  for (const char* header : kHeaders) {
    curl_slist* appended = curl_slist_append(headers, header);
    if (!appended) return CURLE_OUT_OF_MEMORY;
    headers = appended;
  }

  // libcurl's verbose lines go to the log when asked for, and nowhere else: without a
  // debug function they would go to standard error.
  if (debug) {
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // HTTPS certificates and host names are verified: libcurl's defaults, against the
  // system's trust store. Revocation is checked as far as the revocation servers can
  // be reached: a revoked certificate is refused, an unreachable server is no failure
  // (Schannel's default would fail every post on a machine without their access).
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  if (dnsFallback) curl_easy_setopt(curl, CURLOPT_DNS_SERVERS, kFallbackDnsServers);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 7L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, static_cast<curl_read_callback>(nullptr));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, response);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout));
  curl_easy_setopt(curl, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));

  CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_COULDNT_RESOLVE_HOST && !dnsFallback) {
    dnsFallback = true;
    // A libcurl without c-ares refuses the option as unknown (CURLE_UNKNOWN_OPTION):
    // the second try then asks the system's resolver again.
    curl_easy_setopt(curl, CURLOPT_DNS_SERVERS, kFallbackDnsServers);
    result = curl_easy_perform(curl);
  }
  return result;
}
