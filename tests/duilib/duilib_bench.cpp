// duilib_bench SKIN.zip: prints the time from process start to the first painted
// window of the skin (and its parts), the time of a full repaint (layout, paint,
// present) at 150 %, and of the repaint of one control.
// Figures, not a test.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "duilib/UIlib.h"

#include "benchclock.h"

namespace {

using benchclock::Now;
using benchclock::SinceProcessStart;

class CBenchWindow : public DuiLib::WindowImplBase {
 public:
  DuiLib::CPaintManagerUI& Manager() { return m_pm; }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"DuiLibBench"; }
  std::wstring GetSkinFile() override { return L"Layout/Layout.xml"; }
};

// Runs every waiting message: the first paint of a layered window is a posted one.
void Drain() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const double entered = Now();
  const double toMain = SinceProcessStart();
  if (argc != 2) {
    fwprintf(stderr, L"usage: duilib_bench SKIN.zip\n");
    return 3;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const DWORD attributes = GetFileAttributesW(argv[1]);
  const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  const bool loaded = folder ? DuiLib::CPaintManagerUI::SetResourcePath(argv[1])
                                    : DuiLib::CPaintManagerUI::SetResourceZip(bytes.data(), static_cast<unsigned>(bytes.size()), L"");
  if (!loaded) return 1;
  const double skinLoaded = Now();
  CBenchWindow window;
  if (!window.Create(nullptr, L"bench", WS_POPUP | WS_VISIBLE, 0)) return 1;
  const double created = Now();
  Drain();
  const double painted = Now();
  wprintf(L"start to first paint: %.1f ms\n  process start to wmain: %.1f ms\n  skin: %.1f ms\n"
          L"  window created: %.1f ms\n  first frame: %.1f ms\n",
          SinceProcessStart(), toMain, skinLoaded - entered, created - skinLoaded, painted - created);

  DuiLib::CPaintManagerUI& manager = window.Manager();
  manager.SetDPI(144);
  Drain();
  const int kRounds = 30;
  double begin = Now();
  for (int i = 0; i < kRounds; ++i) {
    manager.NeedUpdate();  // layout and paint everything
    Drain();
  }
  const SIZE size = manager.GetSurfaceSize();
  wprintf(L"full repaint at 150%% (%ldx%ld with shadow), to screen: %.2f ms\n", size.cx, size.cy,
          (Now() - begin) / kRounds);
  begin = Now();
  for (int i = 0; i < kRounds; ++i) {
    manager.NeedUpdate();
    manager.RenderToBitmap();
  }
  wprintf(L"  of which layout and paint into the surface: %.2f ms\n", (Now() - begin) / kRounds);
  // What a state change of one control costs (a hot button, a progress step).
  if (DuiLib::CControlUI* button = manager.FindControl(L"BtnInstall")) {
    Drain();
    begin = Now();
    for (int i = 0; i < kRounds; ++i) {
      button->Invalidate();
      Drain();
    }
    const RECT r = button->GetPos();
    wprintf(L"one control (%ldx%ld) repainted at 150%%, to screen: %.2f ms\n", r.right - r.left, r.bottom - r.top,
            (Now() - begin) / kRounds);
  }
  DestroyWindow(window.GetHWND());
  DuiLib::CPaintManagerUI::Term();
  return 0;
}
