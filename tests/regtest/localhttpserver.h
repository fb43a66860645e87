// A one-thread HTTP server on 127.0.0.1 for tests: it records each request and gives
// every one the same reply, or never answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the server answers to every request.
struct LocalHttpReply {
  int status = 200;
  std::string body = "ok";
  std::string extraHeaders;  // whole lines, each ending in "\r\n"
  bool silent = false;       // read the request, then keep the connection without answering
};

class LocalHttpServer {
 public:
  using Reply = LocalHttpReply;

  explicit LocalHttpServer(Reply reply = Reply());
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  unsigned short port() const { return port_; }
  std::string Url(const std::string& path = "/report") const;
  // Header block and body of each request received so far, as the bytes arrived.
  std::vector<std::string> Requests() const;

 private:
  void Serve();
  // Sockets are Winsock's SOCKET values, kept as integers so that this header needs no
  // Winsock header before windows.h.
  void Answer(uintptr_t client);
  void WaitForPeerClose(uintptr_t client) const;

  Reply reply_;
  uintptr_t listener_ = 0;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The request that CHttpClient sends for `body` to /report on 127.0.0.1:port.
std::string ExpectedJsonPost(unsigned short port, const std::string& body);

// A loopback port that nothing listens on (bound once, then released).
unsigned short ClosedLoopbackPort();
