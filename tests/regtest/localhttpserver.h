// A one-thread HTTP server on 127.0.0.1 for tests: it records each request and gives
// every one the same reply, or never answers.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LocalHttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string body = "ok";
    std::string extraHeaders;  // whole lines, each ending in "\r\n"
    bool silent = false;       // read the request, then keep the connection without answering
  };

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
  void Answer(SOCKET client);
  void WaitForPeerClose(SOCKET client) const;

  Reply reply_;
  SOCKET listener_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A loopback port that nothing listens on (bound once, then released).
unsigned short ClosedLoopbackPort();
