// The drawing surface of a window: layout, paint into a DIB section and present to the
// screen (a layered window or a plain one).
#include <windows.h>

#include "duilib/uimanager.h"
#include "duilib/uimanagerimpl.h"
#include "duilib/uirender.h"
#include "qvbase/base/debugtrace.h"

namespace DuiLib {

int CPaintManagerUI::GetShadowMargin() const {
  return attributes_.showShadow ? ScaleValue(attributes_.shadowSize) : 0;
}

SIZE CPaintManagerUI::GetSurfaceSize() const {
  const int margin = GetShadowMargin();
  return SIZE{ScaleValue(attributes_.size.cx) + 2 * margin, ScaleValue(attributes_.size.cy) + 2 * margin};
}

RECT CPaintManagerUI::GetRootRect() const {
  const int margin = GetShadowMargin();
  return RECT{margin, margin, margin + ScaleValue(attributes_.size.cx), margin + ScaleValue(attributes_.size.cy)};
}

void CPaintManagerUI::Invalidate() {
  impl_->dirtyAll = true;
  RequestPaint(nullptr);
}

void CPaintManagerUI::Invalidate(const RECT& rect) {
  if (IsRectEmpty(&rect)) return;
  UnionRect(&impl_->dirty, &impl_->dirty, &rect);
  RequestPaint(&rect);
}

void CPaintManagerUI::RequestPaint(const RECT* rect) {
  if (!window_) return;
  if (!IsLayered()) {  // the system gathers the parts and sends WM_PAINT
    InvalidateRect(window_, rect, FALSE);
    return;
  }
  if (impl_->paintPending) return;
  impl_->paintPending = true;
  PostMessageW(window_, kPaintMessage, 0, 0);
}

void CPaintManagerUI::Layout() {
  if (root_) root_->SetPos(GetRootRect());
  // What changes while the tree is laid out (a tab hiding its other views before it
  // arranges its own) is laid out already: no second layout.
  needLayout_ = false;
}

HBITMAP CPaintManagerUI::RenderToBitmap() {
  impl_->dirtyAll = true;
  return Paint() ? impl_->surface.get() : nullptr;
}

bool CPaintManagerUI::Paint() {
  if (!root_) return false;
  if (!impl_->EnsureSurface(GetSurfaceSize())) return false;
  if (needLayout_) {
    Layout();
    impl_->dirtyAll = true;
  }
  const SIZE size = impl_->size;
  RECT area = {0, 0, size.cx, size.cy};
  if (!impl_->dirtyAll) IntersectRect(&area, &area, &impl_->dirty);
  impl_->dirtyAll = false;
  impl_->dirty = RECT{};
  impl_->painted = area;
  if (IsRectEmpty(&area)) return true;
  auto* bits = static_cast<DWORD*>(impl_->bits);
  const RECT root = GetRootRect();
  if (impl_->background.empty() || !EqualRect(&impl_->backgroundRoot, &root) ||
      impl_->backgroundColor != attributes_.shadowColor) {
    impl_->background.assign(static_cast<size_t>(size.cx) * size.cy, 0);
    PaintShadow(impl_->background.data(), size, root, GetShadowMargin(), attributes_.shadowColor);
    impl_->backgroundRoot = root;
    impl_->backgroundColor = attributes_.shadowColor;
  }
  for (LONG y = area.top; y < area.bottom; ++y) {
    const size_t row = static_cast<size_t>(y) * size.cx + area.left;
    memcpy(bits + row, impl_->background.data() + row, (area.right - area.left) * sizeof(DWORD));
  }
  CRenderContext context = {this, bits, size, &impl_->layers, area};
  root_->DoPaint(context);
  return true;
}

bool CPaintManagerUI::SaveToPng(const std::wstring& path) {
  if (!RenderToBitmap()) return false;
  // The PNG encoder's class id, looked up among the installed encoders.
  UINT count = 0, bytes = 0;
  Gdiplus::GetImageEncodersSize(&count, &bytes);
  std::vector<unsigned char> buffer(bytes);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (!bytes || Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(encoders[i].MimeType, L"image/png") != 0) continue;
    Gdiplus::Bitmap image(impl_->size.cx, impl_->size.cy, impl_->size.cx * 4, PixelFormat32bppPARGB,
                          static_cast<BYTE*>(impl_->bits));
    return image.Save(path.c_str(), &encoders[i].Clsid, nullptr) == Gdiplus::Ok;
  }
  return false;
}

namespace {

// How long a window took to come up, for the start-up figures.
void TraceFirstFrame(HWND window) {
  FILETIME created, exited, kernel, user, now;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return;
  GetSystemTimeAsFileTime(&now);
  const ULARGE_INTEGER start = {{created.dwLowDateTime, created.dwHighDateTime}};
  const ULARGE_INTEGER end = {{now.dwLowDateTime, now.dwHighDateTime}};
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  DebugTrace(L"first frame of %s on screen after %lu ms.\r\n", name,
             static_cast<unsigned long>((end.QuadPart - start.QuadPart) / 10000));
}

}  // namespace

void CPaintManagerUI::Present() {
  impl_->paintPending = false;
  if (!window_ || IsIconic(window_) || !Paint()) return;
  const RECT& area = impl_->painted;
  if (IsRectEmpty(&area)) return;
  if (IsLayered()) {
    // Only the repainted part goes to the screen, and the window is moved or sized
    // only when its size changes: each is work for the window system.
    RECT window = {};
    GetWindowRect(window_, &window);
    SIZE size = impl_->size;
    const bool resize = window.right - window.left != size.cx || window.bottom - window.top != size.cy;
    POINT origin = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UPDATELAYEREDWINDOWINFO info = {sizeof info, nullptr, nullptr, resize ? &size : nullptr, impl_->memDC.get(),
                                    &origin, 0, &blend, ULW_ALPHA, &area};
    UpdateLayeredWindowIndirect(window_, &info);
  } else {
    const CWindowDc dc(window_);
    BitBlt(dc.Get(), area.left, area.top, area.right - area.left, area.bottom - area.top, impl_->memDC.get(),
           area.left, area.top, SRCCOPY);
  }
  if (!impl_->shown) {
    impl_->shown = true;
    TraceFirstFrame(window_);
  }
}

}  // namespace DuiLib
