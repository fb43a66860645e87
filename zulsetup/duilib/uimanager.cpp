// The paint manager: the skin source, the surface, layout and paint, input routing,
// focus, timers, notifications and the display scale of one window.
#include <windows.h>
#include <windowsx.h>
#include <commctrl.h>
#include <oleacc.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <set>

#include "duilib/skinsource.h"
#include "duilib/uiaccessible.h"
#include "duilib/uihandles.h"
#include "duilib/uimanager.h"
#include "duilib/uirender.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"

namespace DuiLib {

namespace {

struct TGlobals {
  HINSTANCE instance = nullptr;
  std::unique_ptr<ISkinSource> skin;
  ULONG_PTR gdiplusToken = 0;
};

TGlobals& Globals() {
  static TGlobals globals;
  return globals;
}

// GDI+ for programs that did not start it themselves (tools, tests); start-up is
// counted, so a program that did start it is not disturbed.
void StartGdiplus() {
  if (Globals().gdiplusToken) return;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&Globals().gdiplusToken, &input, nullptr);
}

// Repaints of a layered window are coalesced into one posted message.
const UINT kPaintMessage = WM_APP + 0x3F00;

}  // namespace

struct CPaintManagerUI::Impl {
  // In this order: the surface is selected out of the DC, then deleted, then the DC.
  UniqueMemoryDc memDC;
  UniqueGdiObject<HBITMAP> surface;
  std::unique_ptr<CSelectedObject> selected;
  void* bits = nullptr;
  SIZE size = {};
  std::map<int, std::unique_ptr<Gdiplus::Font>> fonts;  // at the current scale
  // Families by face, at every scale: finding a family by name walks the system's fonts.
  std::map<std::wstring, std::unique_ptr<Gdiplus::FontFamily>> families;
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

CPaintManagerUI::CPaintManagerUI() : impl_(std::make_unique<Impl>()) { StartGdiplus(); }

CPaintManagerUI::~CPaintManagerUI() {
  if (impl_->accessible) {
    DisconnectAccessible(impl_->accessible);
    impl_->accessible->Release();
  }
  impl_->tooltip.reset();
  root_.reset();
  impl_->fonts.clear();
  impl_->families.clear();
  impl_->FreeSurface();
}

void CPaintManagerUI::SetInstance(HINSTANCE instance) { Globals().instance = instance; }
HINSTANCE CPaintManagerUI::GetInstance() {
  return Globals().instance ? Globals().instance : GetModuleHandleW(nullptr);
}

bool CPaintManagerUI::SetResourceZip(const void* data, unsigned int size, const wchar_t* password) {
  ISkinSource* skin = OpenZipSkin(data, size, password ? password : L"");
  FreeImages();
  Globals().skin.reset(skin);
  return skin != nullptr;
}

bool CPaintManagerUI::SetResourcePath(const std::wstring& folder) {
  ISkinSource* skin = OpenFolderSkin(folder);
  FreeImages();
  Globals().skin.reset(skin);
  return skin != nullptr;
}

bool CPaintManagerUI::LoadSkinFile(const std::wstring& path, std::vector<unsigned char>& bytes) {
  return Globals().skin && Globals().skin->Read(path, bytes);
}

bool CPaintManagerUI::HasSkinFile(const std::wstring& path) {
  return Globals().skin && Globals().skin->Exists(path);
}

int CPaintManagerUI::MessageLoop() {
  MSG msg = {};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void CPaintManagerUI::Term() {
  FreeImages();
  Globals().skin.reset();
  if (Globals().gdiplusToken) Gdiplus::GdiplusShutdown(Globals().gdiplusToken);
  Globals().gdiplusToken = 0;
}

void CPaintManagerUI::Init(HWND window) { window_ = window; }

CControlUI* CPaintManagerUI::FindControl(const std::wstring& name) const {
  return FindSubControlByName(root_.get(), name);
}

CControlUI* CPaintManagerUI::FindControl(POINT point) const {
  return root_ ? root_->FindControlAt(point) : nullptr;
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, const std::wstring& name) const {
  if (!parent || name.empty()) return nullptr;
  std::vector<CControlUI*> all;
  parent->Collect(all);
  for (CControlUI* control : all)
    if (control->GetName() == name) return control;
  return nullptr;
}

std::vector<CControlUI*> CPaintManagerUI::FindSubControlsByClass(CControlUI* parent,
                                                                 const std::wstring& className) const {
  std::vector<CControlUI*> all, found;
  if (parent) parent->Collect(all);
  for (CControlUI* control : all)
    if (_wcsicmp(control->GetClass(), className.c_str()) == 0) found.push_back(control);
  return found;
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) { notifiers_.push_back(notifier); }
void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) { filters_.push_back(filter); }

void CPaintManagerUI::SendNotify(CControlUI* control, const std::wstring& type, WPARAM wParam, LPARAM lParam) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = control;
  msg.sSenderName = control ? control->GetName() : std::wstring();
  msg.dwTimestamp = GetTickCount();
  msg.wParam = wParam;
  msg.lParam = lParam;
  if (window_) {
    GetCursorPos(&msg.ptMouse);
    ScreenToClient(window_, &msg.ptMouse);
  }
  const std::vector<INotifyUI*> notifiers = notifiers_;
  for (INotifyUI* notifier : notifiers) notifier->Notify(msg);
}

bool CPaintManagerUI::SetTimer(CControlUI* control, UINT id, UINT elapseMs) {
  if (!window_ || !control) return false;
  KillTimer(control, id);
  const UINT_PTR win32Id = impl_->nextTimerId++;
  if (!::SetTimer(window_, win32Id, elapseMs, nullptr)) return false;
  impl_->timers.push_back(Impl::Timer{control, id, win32Id});
  return true;
}

void CPaintManagerUI::KillTimer(CControlUI* control, UINT id) {
  auto& timers = impl_->timers;
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->control == control && it->id == id) {
      if (window_) ::KillTimer(window_, it->win32Id);
      timers.erase(it);
      return;
    }
  }
}

void CPaintManagerUI::KillTimers(CControlUI* control) {
  auto& timers = impl_->timers;
  for (auto it = timers.begin(); it != timers.end();) {
    if (it->control == control) {
      if (window_) ::KillTimer(window_, it->win32Id);
      it = timers.erase(it);
    } else {
      ++it;
    }
  }
}

void CPaintManagerUI::OnControlRemoved(CControlUI* control) {
  KillTimers(control);
  if (focus_ == control) focus_ = nullptr;
  if (hot_ == control) hot_ = nullptr;
  if (captured_ == control) captured_ = nullptr;
  if (impl_->tooltipFor == control) impl_->tooltipFor = nullptr;
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
  if (focus_ == control) return;
  CControlUI* old = focus_;
  focus_ = control;
  if (old) {
    TEventUI event = {UIEVENT_KILLFOCUS, {}, 0, 0};
    old->DoEvent(event);
    SendNotify(old, L"killfocus");
  }
  if (control && focus_ == control) {
    TEventUI event = {UIEVENT_SETFOCUS, {}, 0, 0};
    control->DoEvent(event);
    SendNotify(control, L"setfocus");
  }
  if (window_) NotifyWinEvent(EVENT_OBJECT_FOCUS, window_, OBJID_CLIENT, AccessibleChildId(*this, focus_));
  if (old) old->Invalidate();
  if (focus_) focus_->Invalidate();
}

void CPaintManagerUI::MoveFocus(bool forward) {
  std::vector<CControlUI*> all, order;
  if (root_) root_->Collect(all);
  for (CControlUI* c : all)
    if (c->WantsFocus() && c->IsTabStop() && c->IsEnabled() && c->IsShown()) order.push_back(c);
  if (order.empty()) return;
  auto at = std::find(order.begin(), order.end(), focus_);
  int index = at == order.end() ? (forward ? -1 : 0) : static_cast<int>(at - order.begin());
  const int count = static_cast<int>(order.size());
  index = (index + (forward ? 1 : count - 1)) % count;
  SetFocus(order[index]);
}

void CPaintManagerUI::SetDPI(int dpi) {
  if (dpi < 48 || dpi > 960) return;
  if (dpi == dpi_ && root_) return;
  dpi_ = dpi;
  impl_->fonts.clear();
  impl_->layers.clear();
  impl_->measured.clear();
  NeedUpdate();
  if (window_) {
    const SIZE size = GetSurfaceSize();
    SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    if (focus_) {
      TEventUI event = {UIEVENT_SETFOCUS, {}, 0, 0};
      focus_->DoEvent(event);
    }
  }
}

const TFontUI* CPaintManagerUI::GetFontInfo(int id) const {
  auto found = fonts_.find(id);
  if (found == fonts_.end()) found = fonts_.find(defaultFont_);
  return found == fonts_.end() ? nullptr : &found->second;
}

void CPaintManagerUI::AddFont(int id, const TFontUI& font, bool isDefault) {
  fonts_[id] = font;
  if (isDefault || defaultFont_ < 0) defaultFont_ = id;
  impl_->fonts.clear();
  impl_->measured.clear();
}

Gdiplus::Font* GetFontUI(CPaintManagerUI& manager, int id) {
  auto& cache = manager.GetImpl().fonts;
  auto found = cache.find(id);
  if (found != cache.end()) return found->second.get();
  const TFontUI* info = manager.GetFontInfo(id);
  TFontUI fallback;
  if (!info) info = &fallback;
  INT style = Gdiplus::FontStyleRegular;
  if (info->bold) style |= Gdiplus::FontStyleBold;
  if (info->italic) style |= Gdiplus::FontStyleItalic;
  if (info->underline) style |= Gdiplus::FontStyleUnderline;
  const Gdiplus::REAL size = static_cast<Gdiplus::REAL>(manager.ScaleValue(info->size));
  // A missing family would draw nothing: fall back to the system's sans serif.
  auto& family = manager.GetImpl().families[info->face];
  if (!family && !info->face.empty()) family.reset(new Gdiplus::FontFamily(info->face.c_str()));
  std::unique_ptr<Gdiplus::Font> font;
  if (family && family->GetLastStatus() == Gdiplus::Ok)
    font.reset(new Gdiplus::Font(family.get(), size, style, Gdiplus::UnitPixel));
  else
    font.reset(new Gdiplus::Font(Gdiplus::FontFamily::GenericSansSerif(), size, style, Gdiplus::UnitPixel));
  if (font->GetLastStatus() != Gdiplus::Ok) return nullptr;
  Gdiplus::Font* result = font.get();
  cache[id] = std::move(font);
  return result;
}

std::map<std::pair<int, std::wstring>, SIZE>& MeasuredTexts(CPaintManagerUI& manager) {
  return manager.GetImpl().measured;
}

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

void CPaintManagerUI::UpdateHot(POINT point) {
  CControlUI* now = FindControl(point);
  if (now && !now->IsEnabled()) now = nullptr;
  if (now == hot_) return;
  if (hot_) {
    TEventUI event = {UIEVENT_MOUSELEAVE, point, 0, 0};
    hot_->DoEvent(event);
  }
  hot_ = now;
  if (hot_) {
    TEventUI event = {UIEVENT_MOUSEENTER, point, 0, 0};
    hot_->DoEvent(event);
  }
  if (impl_->tooltip) SendMessageW(impl_->tooltip.get(), TTM_TRACKACTIVATE, FALSE, 0);
  impl_->tooltipFor = nullptr;
}

namespace {

int MonitorDpi(HWND window) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
  static GetDpiForMonitorFn getDpi = [] {
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return shcore ? reinterpret_cast<GetDpiForMonitorFn>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  UINT x = 0, y = 0;
  if (getDpi && SUCCEEDED(getDpi(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), MDT_EFFECTIVE_DPI, &x, &y)) && x)
    return static_cast<int>(x);
  const CWindowDc screen(nullptr);
  return GetDeviceCaps(screen.Get(), LOGPIXELSX);
}

bool IsInteractive(CControlUI* control) {
  return control && (control->WantsFocus() || control->GetAccDefaultAction().size());
}

}  // namespace

void CPaintManagerUI::ApplyMonitorDpi() {
  if (window_ && attributes_.autoDpi) SetDPI(MonitorDpi(window_));
}

void CPaintManagerUI::ShowToolTip(POINT point) {
  CControlUI* control = FindControl(point);
  if (!control || control->GetToolTip().empty() || control == impl_->tooltipFor) return;
  if (!impl_->tooltip) {
    impl_->tooltip.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                         WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0, window_, nullptr,
                                         GetInstance(), nullptr));
    if (!impl_->tooltip) return;
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = window_;
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(impl_->tooltip.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(impl_->tooltip.get(), TTM_SETTIPBKCOLOR, RGB(attributes_.tooltipBkColor >> 16 & 0xFF, attributes_.tooltipBkColor >> 8 & 0xFF, attributes_.tooltipBkColor & 0xFF), 0);
    SendMessageW(impl_->tooltip.get(), TTM_SETTIPTEXTCOLOR, RGB(attributes_.tooltipTextColor >> 16 & 0xFF, attributes_.tooltipTextColor >> 8 & 0xFF, attributes_.tooltipTextColor & 0xFF), 0);
  }
  impl_->tooltipFor = control;
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  tool.hwnd = window_;
  tool.lpszText = const_cast<wchar_t*>(control->GetToolTip().c_str());
  SendMessageW(impl_->tooltip.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  POINT screen = point;
  ClientToScreen(window_, &screen);
  SendMessageW(impl_->tooltip.get(), TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x + 12, screen.y + 20));
  SendMessageW(impl_->tooltip.get(), TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

bool CPaintManagerUI::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  for (IMessageFilterUI* filter : filters_) {
    bool handled = false;
    const LRESULT filtered = filter->MessageHandler(msg, wParam, lParam, handled);
    if (handled) {
      result = filtered;
      return true;
    }
  }
  if (!window_) return false;
  result = 0;
  // Input meets the tree as it will be drawn, even before the pending repaint.
  if (needLayout_ && root_ && msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) Layout();
  const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (msg) {
    case WM_NCCALCSIZE:  // the whole window is drawn by the toolkit
      return wParam != 0;
    case WM_NCPAINT:
      return true;
    case WM_NCACTIVATE:
      result = DefWindowProcW(window_, msg, wParam, -1);
      return true;
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window_, &paint);
      EndPaint(window_, &paint);
      if (!IsLayered()) UnionRect(&impl_->dirty, &impl_->dirty, &paint.rcPaint);  // uncovered parts
      Present();
      return true;
    }
    case WM_DESTROY:  // the windows it owns are gone already
      static_cast<void>(impl_->tooltip.release());
      return false;
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) {
        impl_->paintPending = false;
        Invalidate();
      }
      return false;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      if (attributes_.minInfo.cx) info->ptMinTrackSize.x = ScaleValue(attributes_.minInfo.cx);
      if (attributes_.minInfo.cy) info->ptMinTrackSize.y = ScaleValue(attributes_.minInfo.cy);
      return true;
    }
    case WM_NCHITTEST: {
      POINT client = point;
      ScreenToClient(window_, &client);
      const RECT root = GetRootRect();
      if (!PtInRect(&root, client)) {
        result = HTTRANSPARENT;
        return true;
      }
      const RECT c = attributes_.caption;
      RECT caption = {root.left + ScaleValue(c.left), root.top + ScaleValue(c.top),
                      c.right ? root.right - ScaleValue(c.right) : root.right,
                      root.top + ScaleValue(c.bottom)};
      result = PtInRect(&caption, client) && !IsInteractive(FindControl(client)) ? HTCAPTION : HTCLIENT;
      return true;
    }
    case WM_MOUSEMOVE: {
      if (!impl_->trackingLeave) {
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE | TME_HOVER, window_, HOVER_DEFAULT};
        impl_->trackingLeave = TrackMouseEvent(&track) != FALSE;
      }
      UpdateHot(point);
      if (captured_) {
        TEventUI event = {UIEVENT_MOUSEMOVE, point, wParam, lParam};
        captured_->DoEvent(event);
      }
      return true;
    }
    case WM_MOUSEHOVER:
      impl_->trackingLeave = false;
      ShowToolTip(point);
      return true;
    case WM_MOUSELEAVE:
      impl_->trackingLeave = false;
      UpdateHot(POINT{-1, -1});
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      CControlUI* control = FindControl(point);
      if (!control || !control->IsEnabled()) return true;
      // The focus goes to the control or the nearest container that takes it (a list
      // for its rows), else nowhere.
      CControlUI* taker = control;
      while (taker && !taker->WantsFocus()) taker = taker->GetParent();
      SetFocus(taker);
      captured_ = control;
      SetCapture(window_);
      TEventUI event = {msg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, point, wParam, lParam};
      control->DoEvent(event);
      return true;
    }
    case WM_LBUTTONUP: {
      CControlUI* control = captured_;
      captured_ = nullptr;
      if (GetCapture() == window_) ReleaseCapture();
      if (control) {
        TEventUI event = {UIEVENT_BUTTONUP, point, wParam, lParam};
        control->DoEvent(event);
      }
      return true;
    }
    case WM_SETCURSOR: {
      if (LOWORD(lParam) != HTCLIENT) return false;
      POINT cursor;
      GetCursorPos(&cursor);
      ScreenToClient(window_, &cursor);
      CControlUI* control = FindControl(cursor);
      const std::wstring name = control ? control->GetCursor() : std::wstring();
      LPCWSTR shape = name == L"hand" ? IDC_HAND : name == L"ibeam" ? IDC_IBEAM : IDC_ARROW;
      ::SetCursor(LoadCursorW(nullptr, shape));
      result = TRUE;
      return true;
    }
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        MoveFocus(GetKeyState(VK_SHIFT) >= 0);
        return true;
      }
      if ((wParam == VK_RETURN || wParam == VK_SPACE) && focus_) {
        focus_->Activate();
        return true;
      }
      if (wParam == VK_ESCAPE) {  // a close request; the window decides
        PostMessageW(window_, WM_CLOSE, IDCANCEL, 0);
        return true;
      }
      if (focus_) {  // arrows and the like move inside the focused control
        TEventUI event = {UIEVENT_KEYDOWN, {}, wParam, lParam};
        focus_->DoEvent(event);
      }
      return false;
    case WM_MOUSEWHEEL: {
      POINT client = point;  // the wheel's position is on the screen
      ScreenToClient(window_, &client);
      if (CControlUI* control = FindControl(client)) {
        TEventUI event = {UIEVENT_SCROLLWHEEL, client, wParam, lParam};
        control->DoEvent(event);
      }
      return true;
    }
    case WM_TIMER: {
      for (const Impl::Timer& timer : impl_->timers) {
        if (timer.win32Id != wParam) continue;
        CControlUI* control = timer.control;
        const UINT id = timer.id;
        SendNotify(control, L"timer", id);
        return true;
      }
      return false;
    }
    case WM_MOVE:
    case WM_WINDOWPOSCHANGED:
      if (focus_) focus_->SetPos(focus_->GetPos());  // an open editor follows the window
      return false;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetDPI(LOWORD(wParam));
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return true;
    }
    case WM_GETOBJECT:
      if (static_cast<LONG>(lParam) == OBJID_CLIENT) {
        if (!impl_->accessible) impl_->accessible = CreateAccessible(*this);
        if (impl_->accessible) {
          result = AccessibleResult(impl_->accessible, wParam);
          return result != 0;
        }
      }
      return false;
    default:
      if (msg == kPaintMessage) {
        Present();
        return true;
      }
      if (msg == kActivateMessage) {
        if (CControlUI* control = AccessibleChild(*this, static_cast<LONG>(wParam))) control->Activate();
        return true;
      }
      return false;
  }
}

}  // namespace DuiLib
