// proctestsvc [--start-delay MS] [--stop-delay MS] [--start-pending] [--lifetime MS]
// A Windows service for the service-control tests. It reports START_PENDING for
// --start-delay ms (default 0) and then RUNNING; with --start-pending it never gets
// past START_PENDING. A stop request is answered with STOP_PENDING and, --stop-delay
// ms later (default 0), STOPPED. Past --lifetime ms (default 90000) it stops by itself,
// so no test leaves it running.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

DWORD g_startDelayMs = 0;
DWORD g_stopDelayMs = 0;
DWORD g_lifetimeMs = 90000;
bool g_startPending = false;

SERVICE_STATUS_HANDLE g_handle = nullptr;
HANDLE g_stopRequested = nullptr;
SERVICE_STATUS g_status = {};

void Report(DWORD state, DWORD waitHintMs) {
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = state == SERVICE_STOPPED ? 0 : SERVICE_ACCEPT_STOP;
  g_status.dwWin32ExitCode = NO_ERROR;
  g_status.dwWaitHint = waitHintMs;
  ++g_status.dwCheckPoint;
  SetServiceStatus(g_handle, &g_status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING, 100);
    SetEvent(g_stopRequested);
  } else if (control == SERVICE_CONTROL_INTERROGATE) {
    SetServiceStatus(g_handle, &g_status);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t** arguments) {
  g_handle = RegisterServiceCtrlHandlerExW(arguments[0], Control, nullptr);
  if (!g_handle) return;
  g_stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const DWORD begin = GetTickCount();
  Report(SERVICE_START_PENDING, 100);
  // Pending until the delay has passed (for ever with --start-pending) or a stop comes.
  while (g_startPending || GetTickCount() - begin < g_startDelayMs) {
    if (WaitForSingleObject(g_stopRequested, 100) == WAIT_OBJECT_0) break;
    if (GetTickCount() - begin >= g_lifetimeMs) break;
    Report(SERVICE_START_PENDING, 100);
  }
  if (WaitForSingleObject(g_stopRequested, 0) != WAIT_OBJECT_0) {
    Report(SERVICE_RUNNING, 0);
    const DWORD left = GetTickCount() - begin < g_lifetimeMs ? g_lifetimeMs - (GetTickCount() - begin) : 0;
    WaitForSingleObject(g_stopRequested, left);
  }
  Sleep(g_stopDelayMs);
  Report(SERVICE_STOPPED, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--start-pending") g_startPending = true;
    else if (arg == L"--start-delay" && i + 1 < argc) g_startDelayMs = wcstoul(argv[++i], nullptr, 10);
    else if (arg == L"--stop-delay" && i + 1 < argc) g_stopDelayMs = wcstoul(argv[++i], nullptr, 10);
    else if (arg == L"--lifetime" && i + 1 < argc) g_lifetimeMs = wcstoul(argv[++i], nullptr, 10);
  }
  wchar_t name[] = L"";
  SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
