// One JSON POST over HTTP or HTTPS with libcurl, collecting the response body.
#pragma once

#include <cstddef>
#include <string>

class CHttpClient {
 public:
  // The most of a response body kept in memory; a longer one ends the transfer with
  // CURLE_WRITE_ERROR (23).
  static constexpr size_t kMaxResponseBytes = 1 << 20;

  // Posts `body` up to its first NUL to `url` and appends the response body to
  // `response`. Returns the libcurl result of the last transfer (0 for success, whatever
  // the HTTP status); 2 when no transfer can be set up, 3 for a URL with a NUL in it.
  int Post(const std::string& url, const std::string& body, std::string* response);

  bool debug = false;        // libcurl's debug output goes to the log file
  bool dnsFallback = false;  // set once a name failed to resolve; later requests start with the fallback
  int connectTimeout = 13;   // seconds
  int timeout = 15;          // seconds, the whole transfer
  // A PEM file of certificate authorities trusted in place of the system's store
  // (UTF-8 path); empty for the system's store. Every client of the process starts
  // with DefaultCaFile(), which only tests set.
  std::string caFile = DefaultCaFile();

  static std::string& DefaultCaFile();
};

// libcurl's process-wide set-up (sockets and the TLS layer: 20-60 ms under Wine, most of
// it loading system libraries) is made by the first Post, not while a window comes up.
// The end of a program's HTTP use: a CHttpScope's end undoes the set-up if it was made
// (curl_global_cleanup); a later Post makes it again.
class CHttpScope {
 public:
  CHttpScope() = default;
  ~CHttpScope();
  CHttpScope(const CHttpScope&) = delete;
  CHttpScope& operator=(const CHttpScope&) = delete;
};
