// One skinned window's paint manager (control tree, fonts, images, timers, focus,
// notifications, scale) and the process-wide skin source and message loop.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "duilib/uicontrols.h"

namespace DuiLib {

// A notification from a control: "click", "selectchanged", "timer" (wParam = timer id),
// "setfocus", "killfocus", "textchanged", "windowinit", "return", "itemselect",
// "menuselect".
struct TNotifyUI {
  std::wstring sType;
  CControlUI* pSender = nullptr;
  std::wstring sSenderName;  // pSender's name when sent
  DWORD dwTimestamp = 0;
  POINT ptMouse = {};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

// Sees every message of the window before the toolkit does; set `handled` to stop it.
class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) = 0;
};

// Window-level attributes of a layout's root "Window" element (logical pixels).
struct TWindowAttributes {
  SIZE size = {};
  SIZE minInfo = {};
  RECT caption = {};  // left, top, right, bottom; right/bottom 0 = full width, none
  bool bkTrans = false, showShadow = false, autoDpi = false;
  bool outlineText = false;
  int textRenderingHint = 5;  // Gdiplus::TextRenderingHintClearTypeGridFit
  DWORD tooltipBkColor = 0xFFFFFFE1, tooltipTextColor = 0xFF000000;
  int shadowSize = 12;  // logical margin that holds the shadow
  DWORD shadowColor = 0x50000000;
};

struct TFontUI {
  std::wstring face;
  int size = 12;  // logical pixels
  bool bold = false, underline = false, italic = false;
};

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // ---- process-wide ----
  static void SetInstance(HINSTANCE instance);
  static HINSTANCE GetInstance();
  // The skin as a ZIP archive in memory; the bytes are copied. False (traced) when
  // the bytes are not a readable archive.
  static bool SetResourceZip(const void* data, unsigned int size, const wchar_t* password);
  // A folder on disk as the skin (product teams editing a skin).
  static bool SetResourcePath(const std::wstring& folder);
  // Bytes of a skin file ("Layout/Layout.xml", "Image\\logo.png"); false when missing.
  static bool LoadSkinFile(const std::wstring& path, std::vector<unsigned char>& bytes);
  static bool HasSkinFile(const std::wstring& path);
  // Runs until WM_QUIT; returns its wParam.
  static int MessageLoop();
  // Releases the skin, cached images and GDI+ (when the toolkit started it).
  static void Term();

  // ---- this window ----
  void Init(HWND window);
  HWND GetPaintWindow() const { return window_; }
  // Builds the control tree from a layout file of the skin; false (traced) when the
  // layout is missing or malformed.
  bool LoadLayout(const std::wstring& skinFile, class IDialogBuilderCallback* callback);
  // Builds from layout text (tests, previews); "Include" and images come from the skin.
  // `source` names the text in traces (the layout's file when loaded from the skin).
  bool LoadLayoutText(const std::string& xml, class IDialogBuilderCallback* callback,
                      const std::wstring& source = L"layout");
  CControlUI* GetRoot() const { return root_.get(); }
  const TWindowAttributes& GetWindowAttributes() const { return attributes_; }

  CControlUI* FindControl(const std::wstring& name) const;
  CControlUI* FindControl(POINT point) const;
  CControlUI* FindSubControlByName(CControlUI* parent, const std::wstring& name) const;
  // Every control of element class `className` ("Option") below `parent`, in tree order.
  std::vector<CControlUI*> FindSubControlsByClass(CControlUI* parent,
                                                  const std::wstring& className) const;
  // Typed look-up: null when missing or of another type.
  template <typename T>
  T* FindControlAs(const std::wstring& name) const {
    return dynamic_cast<T*>(FindControl(name));
  }
  template <typename T>
  T* FindSubControlAs(CControlUI* parent, const std::wstring& name) const {
    return dynamic_cast<T*>(FindSubControlByName(parent, name));
  }

  void AddNotifier(INotifyUI* notifier);
  void AddMessageFilter(IMessageFilterUI* filter);
  // Delivers a notification to every notifier at once (synchronously).
  void SendNotify(CControlUI* control, const std::wstring& type, WPARAM wParam = 0,
                  LPARAM lParam = 0);

  bool SetTimer(CControlUI* control, UINT id, UINT elapseMs);
  void KillTimer(CControlUI* control, UINT id);
  void KillTimers(CControlUI* control);

  CControlUI* GetFocus() const { return focus_; }
  void SetFocus(CControlUI* control);
  // Moves the focus to the next (or previous) control that takes it.
  void MoveFocus(bool forward);

  // Display scale: dpi 96 = 100 %. Re-lays the tree out and re-chooses fonts/images.
  void SetDPI(int dpi);
  // The DPI of the monitor that holds the window, when the layout asks for "autodpi".
  void ApplyMonitorDpi();
  // Starts the slow parts of the first frame on worker threads, so that they are ready
  // (or nearly) when it is painted: decoding the images the shown controls paint at the
  // present scale, looking up the font list's faces.
  void PrepareFirstFrame();
  // The effective DPI of the monitor that holds `window` (the system's when unknown).
  static int GetMonitorDpi(HWND window);
  int GetDPI() const { return dpi_; }
  int GetScale() const { return dpi_ * 100 / 96; }
  int ScaleValue(int logical) const { return MulDiv(logical, dpi_, 96); }

  // Fonts of the font list ("Font" id); -1 is the default font.
  const TFontUI* GetFontInfo(int id) const;
  void AddFont(int id, const TFontUI& font, bool isDefault);

  // Layout and paint: the whole window, or a part of it (surface pixels).
  void Invalidate();
  void Invalidate(const RECT& rect);
  SIZE GetSurfaceSize() const;   // physical pixels including the shadow margin
  RECT GetRootRect() const;      // the layout's rectangle on the surface
  int GetShadowMargin() const;
  // Lays the tree out and paints it into a 32-bit premultiplied top-down DIB section.
  HBITMAP RenderToBitmap();
  // Paints and saves the surface as PNG (GDI+ encoder); false when it cannot.
  bool SaveToPng(const std::wstring& path);

  // Routes a window message; true when the toolkit handled it (`result` is then set).
  bool MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  bool IsLayered() const { return attributes_.bkTrans || attributes_.showShadow; }

  // Toolkit-internal.
  bool ApplyWindowAttribute(const std::wstring& name, const std::wstring& value);
  void OnControlRemoved(CControlUI* control);
  void NeedUpdate() { needLayout_ = true; Invalidate(); }
  struct Impl;
  Impl& GetImpl() { return *impl_; }

 private:
  void Layout();
  void RequestPaint(const RECT* rect);
  // Paints what is dirty into the surface (everything after a layout or a new size).
  bool Paint();
  void Present();
  void UpdateHot(POINT point);
  void ShowToolTip(POINT point);

  HWND window_ = nullptr;
  std::unique_ptr<CControlUI> root_;
  TWindowAttributes attributes_;
  std::map<int, TFontUI> fonts_;
  int defaultFont_ = -1;
  int dpi_ = 96;
  bool needLayout_ = true;
  CControlUI* focus_ = nullptr;
  CControlUI* hot_ = nullptr;
  CControlUI* captured_ = nullptr;
  std::vector<INotifyUI*> notifiers_;
  std::vector<IMessageFilterUI*> filters_;
  std::unique_ptr<Impl> impl_;
};

// Makes controls of element names the toolkit does not know (return null to refuse).
class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  virtual CControlUI* CreateControl(const std::wstring& className) = 0;
};

// Lets a window replace texts of the layout ("text" attributes) as they are read.
class IQueryControlText {
 public:
  virtual ~IQueryControlText() = default;
  virtual std::wstring QueryControlText(const std::wstring& text, const std::wstring& type) = 0;
};

// How the layout language takes an element's attribute, for checks of a skin before it
// ships (zulpack check): an element it does not know is left out of the window, an
// attribute it does not read is ignored.
enum class LayoutName { kUnknownElement, kUnknownAttribute, kRead };
LayoutName ClassifyLayoutName(const std::wstring& element, const std::wstring& attribute,
                              const std::wstring& value);

}  // namespace DuiLib
