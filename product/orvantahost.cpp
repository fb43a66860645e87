// Orvanta-host, the client's companion process (the firewall rules name it). It records
// its switches beside itself, as the client does, and ends.
#include <windows.h>

#include "launchrecord.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  AppendLaunchRecord(L"host " + std::wstring(commandLine));
  return 0;
}
