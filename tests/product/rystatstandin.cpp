// A stand-in for the statistics library rystat.dll, for the product's tests while the
// payload does not carry the real one: the exports the install script calls, each
// appending one line to the file that RYSTAT_RECORD names, in the real library's record
// format ("<export> <arguments> thread=<id>"). It sends nothing.
#include <windows.h>

#include <cstdarg>
#include <cstdio>

#define STANDIN_API extern "C" __declspec(dllexport)

namespace {

void Record(const char* format, ...) {
  char path[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("RYSTAT_RECORD", path, MAX_PATH)) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(line, sizeof(line) - 32, format, args);
  va_end(args);
  if (length < 0) return;
  if (length > static_cast<int>(sizeof(line)) - 32) length = sizeof(line) - 32;
  length += snprintf(line + length, 32, " thread=%lu\n", GetCurrentThreadId());
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

const char* Text(const char* text) { return text ? text : "(null)"; }

}  // namespace

STANDIN_API BOOL WINAPI stat_init() {
  Record("stat_init");
  return TRUE;
}
STANDIN_API void WINAPI stat_install_addr(const char* host, UINT port) {
  Record("stat_install_addr \"%s\" %u", Text(host), port);
}
STANDIN_API void WINAPI stat_unionid(UINT unionId) { Record("stat_unionid %u", unionId); }
STANDIN_API void WINAPI stat_appid(UINT appId) { Record("stat_appid %u", appId); }
STANDIN_API void WINAPI stat_level(int level) { Record("stat_level %d", level); }
STANDIN_API void WINAPI stat_version_ex(int major, int minor, int build, int revision) {
  Record("stat_version_ex %d %d %d %d", major, minor, build, revision);
}
STANDIN_API int WINAPI stat_install(int type) {
  Record("stat_install %d", type);
  return 1;
}
STANDIN_API int WINAPI stat_close(int code) {
  Record("stat_close %d", code);
  return 1;
}
STANDIN_API int WINAPI stat_http_post(const char* url, const char* json, int length, BOOL wait) {
  Record("stat_http_post \"%s\" %s %d %d", Text(url), json ? "json" : "null", length, wait);
  return 1;
}
