// The clocks of the toolkit's benchmark programs (duilib_bench, floor_bench).
#pragma once

#include <windows.h>

namespace benchclock {

// Milliseconds of the performance counter.
inline double Now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return counter.QuadPart * 1000.0 / frequency.QuadPart;
}

// Milliseconds since this process was created.
inline double SinceProcessStart() {
  FILETIME created, exited, kernel, user, now;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  GetSystemTimeAsFileTime(&now);
  const ULARGE_INTEGER start = {{created.dwLowDateTime, created.dwHighDateTime}};
  const ULARGE_INTEGER end = {{now.dwLowDateTime, now.dwHighDateTime}};
  return (end.QuadPart - start.QuadPart) / 10000.0;
}

}  // namespace benchclock
