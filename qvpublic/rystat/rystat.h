// rystat.dll: the statistics library. It keeps what it is told (ids, version,
// collector addresses) and sends each start, action, install, uninstall and close event as one JSON
// datagram over UDP to the collector; stat_http_post posts JSON over HTTP(S). No call
// blocks its caller for longer than the library's own short time-out.
//
// Every export uses the standard calling convention; every argument is one 32-bit slot.
// Texts are NUL-terminated 8-bit text (ASCII host names, UTF-8 addresses and bodies).
//
// When the environment variable RYSTAT_RECORD names a file, every call is appended to
// it as one line: the export's name, its arguments and the calling thread's id.
#pragma once

#include <windows.h>

#define RYSTAT_API extern "C" __declspec(dllexport)

// Sends the start event with what the library has been told; false when it knows no
// collector.
RYSTAT_API BOOL WINAPI stat_init();
// Proxy for HTTP posts ("host", port); an empty host posts directly.
RYSTAT_API void WINAPI stat_proxy(const char* host, UINT port);
// Collector addresses: events go to the install address (install events) or the action
// address (other events), each falling back to the dispatch address.
RYSTAT_API void WINAPI stat_dispatch_addr(const char* host, UINT port);
RYSTAT_API void WINAPI stat_online_addr(const char* host, UINT port);
RYSTAT_API void WINAPI stat_action_addr(const char* host, UINT port);
RYSTAT_API void WINAPI stat_install_addr(const char* host, UINT port);
RYSTAT_API void WINAPI stat_loginout_addr(const char* host, UINT port);
RYSTAT_API void WINAPI stat_unionid(UINT unionId);
RYSTAT_API void WINAPI stat_appid(UINT appId);
RYSTAT_API void WINAPI stat_level(int level);
// "a.b.c.d"
RYSTAT_API void WINAPI stat_version(const char* version);
RYSTAT_API void WINAPI stat_version_ex(int major, int minor, int build, int revision);
RYSTAT_API void WINAPI stat_online();
RYSTAT_API void WINAPI stat_offline();
RYSTAT_API void WINAPI stat_action(int eventId);
// `count` event ids; `options` is passed to the collector as it is.
RYSTAT_API void WINAPI stat_mutilaction(const int* ids, int count, UINT options);
// Install type: 1 a new installation, 3 over an earlier one. 1 when the event was sent.
RYSTAT_API int WINAPI stat_install(int type);
RYSTAT_API int WINAPI stat_close(int code);
RYSTAT_API int WINAPI stat_app_install(int type);
// The product was uninstalled: {"event":"uninstall"} to the install address, bounded like
// every event. 1 when the event was sent.
RYSTAT_API int WINAPI stat_uninstall();
// POSTs `json` (`length` bytes, or up to its NUL when 0; null: the library's own install
// report) to `url` ("http://" or "https://"). Waiting: 1 when the server answered 2xx,
// else 0; not waiting: 1 once the post has started.
RYSTAT_API int WINAPI stat_http_post(const char* url, const char* json, int length, BOOL wait);
