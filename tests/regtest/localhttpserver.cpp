/*
 * Serves HTTP on a loopback port from one background thread. The constructor binds a port the
 * system chooses and starts Serve, which polls the listener every 50 ms and accepts one connection
 * at a time, passing each to Answer. Answer reads one request and stores it under the mutex that
 * Requests also takes. Unless the reply is silent, it then sends the fixed reply, and it holds the
 * socket until the peer closes or the destructor sets stopping_. Connections are handled in turn,
 * so a silent reply holds off later clients until the server stops.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "localhttpserver.h"

#include <cstdlib>

#include "qvbase/base/scopeguard.h"

namespace {

// A 50 ms select timeout bounds how long Serve and WaitForPeerClose take to notice stopping_.
constexpr timeval kPoll = {0, 50 * 1000};

struct WinsockUser {
  WinsockUser() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockUser() { WSACleanup(); }
};

bool Readable(SOCKET socket) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  timeval wait = kPoll;
  // Winsock ignores select's first argument. The result is true only when this one socket is
  // readable within kPoll; for the listener, that means a connection is pending.
  return select(0, &set, nullptr, nullptr, &wait) == 1;
}

// Binds a TCP socket to 127.0.0.1 on a port the system chooses.
SOCKET BindLoopback(unsigned short* port) {
  // Started on the first bind and cleaned up at program exit, so Winsock is up before any socket
  // call.
  static WinsockUser winsock;
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port stays 0 from the zeroed address, so bind takes a free port and getsockname reads back
  // which one it was.
  int length = sizeof address;
  if (bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(socket);
    return INVALID_SOCKET;
  }
  *port = ntohs(address.sin_port);
  return socket;
}

// The header block and the body that its Content-Length announces.
std::string ReadRequest(SOCKET client) {
  std::string data;
  char chunk[4096];
  for (;;) {
    // Waits for the blank line that ends the headers, then for as many more bytes as
    // Content-Length names. For example, headers ending at offset 100 with "Content-Length: 19"
    // need 123 bytes. The field match is case-sensitive, and a missing field gives npos, which is
    // not below end, so length is 0.
    const size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos) {
      const size_t field = data.find("Content-Length: ");
      const size_t length = field < end ? std::strtoul(data.c_str() + field + 16, nullptr, 10) : 0;
      if (data.size() >= end + 4 + length) return data;
    }
    const int received = recv(client, chunk, sizeof chunk, 0);
    // A closed or failed connection returns whatever has arrived, which may be partial.
    if (received <= 0) return data;
    data.append(chunk, received);
  }
}

void SendAll(SOCKET client, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    const int part = send(client, data.data() + sent, static_cast<int>(data.size() - sent), 0);
    if (part <= 0) return;
    sent += part;
  }
}

}  // namespace

void LocalHttpServer::WaitForPeerClose(uintptr_t client) const {
  char byte;
  // Returns once recv reports a close or an error; any byte the peer still sends is read and
  // dropped.
  while (!stopping_) {
    if (Readable(client) && recv(client, &byte, 1, 0) <= 0) return;
  }
}

LocalHttpServer::LocalHttpServer(Reply reply) : reply_(std::move(reply)) {
  listener_ = BindLoopback(&port_);
  // The process aborts if bind or listen fails.
  if (listener_ == INVALID_SOCKET || listen(listener_, 8) != 0) std::abort();
  thread_ = std::thread([this] { Serve(); });
}

LocalHttpServer::~LocalHttpServer() {
  stopping_ = true;
  thread_.join();
  closesocket(listener_);
}

std::string LocalHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LocalHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LocalHttpServer::Serve() {
  while (!stopping_) {
    if (!Readable(listener_)) continue;
    const SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    // Closes the client socket after Answer, whichever way Answer returns.
    ScopeGuard close([client] { closesocket(client); });
    Answer(client);
  }
}

void LocalHttpServer::Answer(uintptr_t client) {
  const std::string request = ReadRequest(client);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  if (!reply_.silent) {
    SendAll(client, "HTTP/1.1 " + std::to_string(reply_.status) + " Test\r\nContent-Length: " +
                        std::to_string(reply_.body.size()) + "\r\nConnection: close\r\n" +
                        reply_.extraHeaders + "\r\n" + reply_.body);
    // Ends the sending side after the reply, so the client sees end of stream as well as the
    // Content-Length.
    shutdown(client, SD_SEND);
  }
  WaitForPeerClose(client);
}

unsigned short ClosedLoopbackPort() {
  unsigned short port = 0;
  // The port is bound but never listened on, then released, so a connection to it is refused
  // unless something else takes the port.
  closesocket(BindLoopback(&port));
  return port;
}

std::string ExpectedJsonPost(unsigned short port, const std::string& body) {
  // Tests compare this byte for byte, so the header order and spelling must match what CHttpClient
  // sends.
  return "POST /report HTTP/1.1\r\n"
         "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"
         "Accept: application/json\r\n"
         "Content-Type: application/json\r\n"
         "charsets: utf-8\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n"
         "\r\n" + body;
}
