// Owning types for what the toolkit takes from the system: a GDI object, a memory DC, a
// window, a window's DC and an object selected into a DC. Each is given back once, on
// every path, in the order the system needs (a font outlives its selection, a bitmap is
// selected out before it is deleted).
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

#include "qvbase/base/debugtrace.h"

namespace DuiLib {

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const {
    if (!DeleteObject(object)) DebugTraceFailure(L"DeleteObject failed.\r\n");
  }
};
// A font, bitmap or brush of its own: UniqueGdiObject<HFONT>.
template <typename Handle>
using UniqueGdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

struct MemoryDcDeleter {
  void operator()(HDC dc) const {
    if (!DeleteDC(dc)) DebugTraceFailure(L"DeleteDC failed.\r\n");
  }
};
// A DC made by CreateCompatibleDC.
using UniqueMemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;

struct WindowDestroyer {
  void operator()(HWND window) const {
    if (!DestroyWindow(window)) DebugTraceFailure(L"DestroyWindow failed.\r\n");
  }
};
// A window the toolkit made; a window the system destroys first (an owned window goes
// with its owner) must be given up with release() when it goes.
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

// The DC of a window (of the screen for null) while in scope.
class CWindowDc {
 public:
  explicit CWindowDc(HWND window) : window_(window), dc_(GetDC(window)) {
    if (!dc_) DebugTraceFailure(L"GetDC failed.\r\n");
  }
  ~CWindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  CWindowDc(const CWindowDc&) = delete;
  CWindowDc& operator=(const CWindowDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// `object` selected into `dc` while in scope; the object it replaced goes back after.
class CSelectedObject {
 public:
  CSelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), old_(dc && object ? SelectObject(dc, object) : nullptr) {}
  ~CSelectedObject() {
    if (old_) SelectObject(dc_, old_);
  }
  CSelectedObject(const CSelectedObject&) = delete;
  CSelectedObject& operator=(const CSelectedObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace DuiLib
