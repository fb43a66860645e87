/*
 * Reads the free bytes on the install folder's drive and compares them with the configured need.
 * When there is too little room, it formats the need as megabytes into the localized refusal text.
 */
#include "freespace.h"

#include <windows.h>

#include <cwchar>

#include "qvbase/base/debugtrace.h"
#include "qvbase/base/syscalls.h"
#include "utility/zulscriptengine/core/enginetexts.h"

namespace {

// The megabytes of the free-space box, computed in single precision as the message has
// always shown them.
double NeedMegabytes(unsigned long long need) {
  // volatile keeps each step rounded to float. Multiplying twice by 1/1024 turns bytes into
  // megabytes; for example, 3145728 gives 3.00.
  volatile float megabytes = static_cast<float>(need);
  megabytes = megabytes * 0.0009765625f;
  megabytes = megabytes * 0.0009765625f;
  return megabytes;
}

}  // namespace

std::wstring FreeSpaceRefusal(const std::wstring& folder, const std::wstring& needText) {
  const std::wstring drive = folder.substr(0, 2);
  ULARGE_INTEGER available = {}, total = {}, free = {};
  if (!Sys().getDiskFreeSpaceEx(drive.c_str(), &available, &total, &free)) {
    DebugTraceFailure((L"GetDiskFreeSpaceExW " + drive + L" failed: the free space is not checked.").c_str());
    return std::wstring();
  }
  unsigned long long need = 0;
  // An empty or unparsable need leaves need at 0, which any drive meets.
  swscanf(needText.c_str(), L"%I64u", &need);
  if (free.QuadPart >= need) return std::wstring();
  wchar_t megabytes[32];
  _snwprintf(megabytes, 32, L"%0.2f", NeedMegabytes(need));
  megabytes[31] = 0;
  return CEngineTexts::Instance().Text(TextId::kDiskSpaceLow, {{L"megabytes", megabytes}});
}
