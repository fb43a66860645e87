// floor_bench [WIDTH HEIGHT]: what any layered window costs here, printed with the same
// milestones as duilib_bench, so that the toolkit's figures can be read against what the
// system (and an emulator under it) imposes on every program: process start, one
// WS_EX_LAYERED window, one 32-bit DIB section, UpdateLayeredWindow once; then the same
// surface presented whole at 150 % size, and one button-sized part of it.
// floor_bench --serve: the same window, its start-up figure sent to the debug channel in
// the toolkit's words ("first frame of FloorBench on screen after N ms."), then a plain
// message loop until WM_CLOSE: the floor of an installer's start, and of the answers of
// a window under a given load.
// floor_bench --serve --progress: the same, and every 100 ms a progress bar's rectangle
// (318 by 54 pixels) changes and goes to the screen, as an installer's progress does.
// Figures, not a test.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "benchclock.h"

namespace {

using benchclock::Now;
using benchclock::SinceProcessStart;

LRESULT CALLBACK FloorProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, msg, wParam, lParam);
}

// The bar of the progress mode, in the surface of the first frame.
const RECT kBar = {24, 400, 342, 454};
const UINT_PTR kProgressTimer = 1;

// A top-down 32-bit DIB section selected into a memory DC, filled with one opaque colour.
struct CSurface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  DWORD* bits = nullptr;
  SIZE size = {};

  explicit CSurface(SIZE wanted) : size(wanted) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = wanted.cx;
    info.bmiHeader.biHeight = -wanted.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    void* pixels = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    bits = static_cast<DWORD*>(pixels);
    if (bitmap) old = SelectObject(dc, bitmap);
  }
  ~CSurface() {
    if (old) SelectObject(dc, old);
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(dc);
  }
  CSurface(const CSurface&) = delete;
  CSurface& operator=(const CSurface&) = delete;

  bool Ok() const { return bits != nullptr; }
  void Fill(DWORD argb) {
    for (LONG i = 0; i < size.cx * size.cy; ++i) bits[i] = argb;
  }
  // The surface (or `dirty` of it) to the screen; `resize` when the window's size changes.
  bool Present(HWND window, const RECT* dirty, bool resize) {
    POINT origin = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UPDATELAYEREDWINDOWINFO info = {sizeof info, nullptr, nullptr, resize ? &size : nullptr, dc, &origin,
                                    0, &blend, ULW_ALPHA, dirty};
    return UpdateLayeredWindowIndirect(window, &info) != FALSE;
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const double entered = Now();
  const double toMain = SinceProcessStart();
  const bool serve = argc >= 2 && wcscmp(argv[1], L"--serve") == 0;
  const bool progress = serve && argc == 3 && wcscmp(argv[2], L"--progress") == 0;
  // The toolkit's test window at 100 %: 600 by 460 and a 12-pixel shadow margin.
  const bool sized = !serve && argc == 3;
  const SIZE first = {sized ? _wtoi(argv[1]) : 624, sized ? _wtoi(argv[2]) : 484};
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = FloorProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = L"FloorBench";
  if (!RegisterClassExW(&windowClass)) return 1;
  HWND window = CreateWindowExW(WS_EX_LAYERED, L"FloorBench", L"floor", WS_POPUP | WS_VISIBLE, 100, 100, first.cx,
                                first.cy, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!window) return 1;
  const double created = Now();
  CSurface firstSurface(first);
  if (!firstSurface.Ok()) return 1;
  firstSurface.Fill(0xFFF0F0F0);
  if (!firstSurface.Present(window, nullptr, false)) return 1;
  const double painted = Now();
  if (serve) {
    wchar_t line[80];
    swprintf(line, 80, L"first frame of FloorBench on screen after %lu ms.\r\n",
             static_cast<unsigned long>(SinceProcessStart()));
    OutputDebugStringW(line);
    if (progress) SetTimer(window, kProgressTimer, 100, nullptr);
    MSG msg;
    for (LONG step = 0; GetMessageW(&msg, nullptr, 0, 0) > 0;) {
      if (msg.message == WM_TIMER && msg.hwnd == window && msg.wParam == kProgressTimer) {
        // One more column of the bar, as a repaint of the bar alone.
        const LONG x = kBar.left + step++ % (kBar.right - kBar.left);
        for (LONG y = kBar.top; y < kBar.bottom; ++y) firstSurface.bits[y * first.cx + x] ^= 0x00FFFFFF;
        firstSurface.Present(window, &kBar, false);
        continue;
      }
      DispatchMessageW(&msg);
    }
    return 0;
  }
  wprintf(L"start to first paint: %.1f ms\n  process start to wmain: %.1f ms\n  skin: %.1f ms\n"
          L"  window created: %.1f ms\n  first frame: %.1f ms\n",
          SinceProcessStart(), toMain, 0.0, created - entered, painted - created);

  // The toolkit's window at 150 %: 900 by 690 and an 18-pixel shadow margin.
  CSurface surface(SIZE{936, 726});
  if (!surface.Ok()) return 1;
  surface.Fill(0xFFF0F0F0);
  surface.Present(window, nullptr, true);
  const int kRounds = 30;
  double begin = Now();
  for (int i = 0; i < kRounds; ++i) {
    surface.bits[i] ^= 1;  // a change, as a repaint makes
    surface.Present(window, nullptr, false);
  }
  wprintf(L"full repaint at 150%% (%ldx%ld with shadow), to screen: %.2f ms\n", surface.size.cx,
          surface.size.cy, (Now() - begin) / kRounds);
  // The install button of the toolkit's test window at 150 %: 318 by 54 pixels.
  RECT button = {309, 600, 627, 654};
  begin = Now();
  for (int i = 0; i < kRounds; ++i) {
    surface.bits[button.top * surface.size.cx + button.left] ^= 1;
    surface.Present(window, &button, false);
  }
  wprintf(L"one control (%ldx%ld) repainted at 150%%, to screen: %.2f ms\n", button.right - button.left,
          button.bottom - button.top, (Now() - begin) / kRounds);
  DestroyWindow(window);
  return 0;
}
