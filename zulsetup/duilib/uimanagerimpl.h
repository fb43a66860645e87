// Toolkit-internal: the paint manager's private state, shared by the files that make up
// CPaintManagerUI (the surface, fonts, timers, focus, messages).
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <oleacc.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "duilib/uifontface.h"
#include "duilib/uihandles.h"
#include "duilib/uimanager.h"
#include "qvbase/base/debugtrace.h"

namespace DuiLib {

// GDI+ for programs that did not start it themselves (tools, tests); start-up is
// counted, so a program that did start it is not disturbed.
void StartGdiplus();

// Repaints of a layered window are coalesced into one posted message.
const UINT kPaintMessage = WM_APP + 0x3F00;

struct CPaintManagerUI::Impl {
  // In this order: the surface is selected out of the DC, then deleted, then the DC.
  UniqueMemoryDc memDC;
  UniqueGdiObject<HBITMAP> surface;
  std::unique_ptr<CSelectedObject> selected;
  void* bits = nullptr;
  SIZE size = {};
  // By font-list id and the face chosen for a text, at the current scale.
  std::map<std::pair<int, std::wstring>, std::unique_ptr<Gdiplus::Font>> fonts;
  CFaceChooser faces;  // its families are kept at every scale
  std::map<std::wstring, std::vector<DWORD>> layers;     // drawn texts at the current scale
  struct Timer {
    CControlUI* control;
    UINT id;
    UINT_PTR win32Id;
  };
  std::vector<Timer> timers;
  UINT_PTR nextTimerId = 0x1000;
  bool paintPending = false;
  // What the next paint covers: everything, or the union of the controls that changed.
  bool dirtyAll = true;
  RECT dirty = {};
  RECT painted = {};  // what the last paint covered
  bool shown = false;  // a frame has reached the screen
  // The cleared surface with the shadow in its margin, copied under every repaint: the
  // shadow changes only with the size, made for `backgroundRoot` and `backgroundColor`.
  std::vector<DWORD> background;
  RECT backgroundRoot = {};
  DWORD backgroundColor = 0;
  // Text sizes at the current scale by font and text: a layout measures the same texts
  // again and again, and each measure is a GDI+ call.
  std::map<std::pair<int, std::wstring>, SIZE> measured;
  bool trackingLeave = false;
  UniqueWindow tooltip;  // owned by the window: the system destroys it before the window
  CControlUI* tooltipFor = nullptr;
  IAccessible* accessible = nullptr;

  void FreeSurface() {
    selected.reset();
    surface.reset();
    memDC.reset();
    bits = nullptr;
    size = SIZE{};
  }

  bool EnsureSurface(SIZE wanted) {
    if (memDC && size.cx == wanted.cx && size.cy == wanted.cy) return true;
    FreeSurface();
    background.clear();
    dirtyAll = true;
    if (wanted.cx <= 0 || wanted.cy <= 0) return false;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = wanted.cx;
    info.bmiHeader.biHeight = -wanted.cy;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc) {
      DebugTraceFailure(L"CreateCompatibleDC failed.\r\n");
      return false;
    }
    void* pixels = nullptr;
    UniqueGdiObject<HBITMAP> bitmap(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    if (!bitmap) {
      DebugTraceFailure(L"CreateDIBSection failed.\r\n");
      return false;
    }
    memDC = std::move(dc);
    surface = std::move(bitmap);
    selected = std::make_unique<CSelectedObject>(memDC.get(), surface.get());
    bits = pixels;
    size = wanted;
    return true;
  }
};

}  // namespace DuiLib
