// Linked into the test build's copy of the engine only (zulinstaller_faults.exe), never
// into a shipped program: ZUL_FAIL_CALL=<n> in the environment makes the n-th
// side-effecting system call of the run fail (files, folders, registry writes; see
// faultycalls.h), counted from the start of the process. The failing call is traced as
// "zulfault: call <n> fails" so that a test knows the run reached it.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>

#include "faultycalls.h"

namespace {

void TraceFailure() {
  char text[64];
  snprintf(text, sizeof text, "zulfault: call %d fails", zultest::FaultCounter::failAt);
  OutputDebugStringA(text);
}

std::unique_ptr<zultest::FaultyFileCalls> FaultsAsked() {
  wchar_t text[16] = {};
  const DWORD length = GetEnvironmentVariableW(L"ZUL_FAIL_CALL", text, 16);
  const int failAt = length > 0 && length < 16 ? _wtoi(text) : 0;
  if (failAt <= 0) return nullptr;
  zultest::FaultCounter::onFailure = TraceFailure;
  return std::make_unique<zultest::FaultyFileCalls>(failAt);
}

// Made before main runs, so that every call of the run is counted.
const std::unique_ptr<zultest::FaultyFileCalls> g_faults = FaultsAsked();

}  // namespace
