// Sending on a thread of its own, so that a caller waits no longer than it chooses:
// one UDP datagram, or one HTTP(S) POST through WinHTTP loaded from System32.
#pragma once

#include <windows.h>

#include <string>

struct RyStatSend {
  bool http = false;
  std::string host;   // UDP: collector host name or address
  unsigned port = 0;  // UDP: collector port
  std::wstring url;   // HTTP: the address
  std::wstring proxy; // HTTP: "host:port", or empty
  std::string body;   // the JSON text
};

// Runs `send` and waits at most `waitMs`; its result (1 sent / 2xx answer, else 0)
// when it ended in time, else `lateResult`. A late send finishes on its own and keeps
// the library loaded until it has.
int SendBounded(const RyStatSend& send, DWORD waitMs, int lateResult);
