/*
 * Loads the test skin from a zip or a folder, and pumps this thread's messages so a test can wait
 * for a condition, for a set time, or for work running on a second COM thread. The recording
 * window logs chosen notifications and one custom message into events. It counts close requests
 * instead of closing, and clicks controls by posting mouse messages at their centre. PixelAt reads
 * one pixel from a DIB section's bits.
 */
#include "duilibsupport.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

namespace duitest {

std::vector<unsigned char> ReadBytes(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  // A path that cannot be opened yields an empty vector.
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool UseZipSkin() {
  const std::vector<unsigned char> bytes = ReadBytes(ZUL_DUILIB_SKIN_ZIP);
  return DuiLib::CPaintManagerUI::SetResourceZip(bytes.data(), static_cast<unsigned>(bytes.size()), L"");
}

bool UseFolderSkin() { return DuiLib::CPaintManagerUI::SetResourcePath(ZUL_DUILIB_SKIN_DIR); }

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    // Unsigned subtraction keeps the elapsed time right across a tick-count wrap: a start of
    // 0xFFFFFFF0 and a now of 0x10 give 32.
    if (GetTickCount() - start > timeoutMs) return false;
    // Sleeps up to 10 ms unless input arrives, so the loop does not spin.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

void PumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  // The extra second of timeout lets the elapsed-time check, not the timeout, end the pump.
  PumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

void FromOtherThread(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread client([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    work();
    CoUninitialize();
    done = true;
  });
  // This thread keeps dispatching while the client works, so the client's calls into this thread's
  // windows are served; join follows once done is set or 30 s pass.
  PumpUntil([&] { return done.load(); }, 30000);
  client.join();
}

HWND CRecordingWindow::Open() {
  HWND window = Create(nullptr, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU,
                       WS_EX_WINDOWEDGE);
  if (!window) return nullptr;
  ShowWindow(true, true);
  SetForegroundWindow(window);
  PumpFor(100);
  return window;
}

void CRecordingWindow::ClickControl(const std::wstring& name) {
  PumpFor(10);  // a pending layout first
  DuiLib::CControlUI* control = m_pm.FindControl(name);
  if (!control) return;
  const RECT r = control->GetPos();
  // The centre is in client coordinates: left 10, right 50, top 20 and bottom 40 give (30, 30).
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  ::PostMessageW(GetHWND(), WM_MOUSEMOVE, 0, at);
  ::PostMessageW(GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageW(GetHWND(), WM_LBUTTONUP, 0, at);
  PumpFor(30);
}

void CRecordingWindow::InitWindow() {
  initialised = true;
  CenterWindow();
}

void CRecordingWindow::Notify(DuiLib::TNotifyUI& msg) {
  static const wchar_t* kRecorded[] = {L"click",  L"selectchanged", L"timer",     L"textchanged",
                                       L"return", L"itemselect",    L"itemactivate", L"menuselect"};
  for (const wchar_t* type : kRecorded)
    if (msg.sType == type) events.push_back(msg.sType + L" " + msg.sSenderName);
  DuiLib::WindowImplBase::Notify(msg);
}

LRESULT CRecordingWindow::HandleCustomMessage(UINT msg, WPARAM, LPARAM, bool& handled) {
  if (msg == WM_CLOSE) {
    ++closeRequests;
    handled = true;  // the test decides when the window goes
  }
  if (msg == WM_APP + 7) {
    events.push_back(L"custom");
    handled = true;
  }
  return 0;
}

DWORD PixelAt(HBITMAP surface, int x, int y) {
  DIBSECTION section = {};
  if (!GetObjectW(surface, sizeof section, &section) || x < 0 || y < 0 || x >= section.dsBm.bmWidth ||
      y >= section.dsBm.bmHeight)
    return 0;
  // Row y starts y times bmWidthBytes into the bits, and pixel x is the x-th four-byte word of
  // that row.
  const auto* row = static_cast<const unsigned char*>(section.dsBm.bmBits) + y * section.dsBm.bmWidthBytes;
  return reinterpret_cast<const DWORD*>(row)[x];
}

}  // namespace duitest
