// Prints what 10,000 LogInfo lines cost with the log's flush on every line.
#include <windows.h>

#include <cstdio>

#include "qvbase/log/qvbaselog.h"
#include "qvbase/base/textconv.h"

int main() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"log_bench";
  CreateDirectoryW(folder.c_str(), nullptr);
  // The log goes to Install.log in a folder under the user's temp path; CreateDirectoryW failing
  // because the folder already exists does no harm.
  CQVBaseLog::Instance().InitLogger(WideToAnsi((folder + L"\\Install.log").c_str()).c_str());
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < 10000; ++i) LogInfo("[Progress] step={} of={}", i, 10000);
  QueryPerformanceCounter(&end);
  // The tick difference divided by ticks per second gives seconds, times 1000 gives ms; e.g.
  // 20,000 ticks at 10 MHz is 2 ms.
  const double ms = 1000.0 * (end.QuadPart - start.QuadPart) / frequency.QuadPart;
  printf("10000 LogInfo lines: %.0f ms (%.1f us a line)\n", ms, ms * 1000 / 10000);
  return 0;
}
