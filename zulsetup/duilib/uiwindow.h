// The Win32 side of a skinned window: window class and creation, notification
// dispatch by type and sender name, and the base a program's window derives from.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "duilib/uimanager.h"

namespace DuiLib {

// A window of a class of its own whose messages go to HandleMessage.
class CWindowWnd {
 public:
  CWindowWnd() = default;
  virtual ~CWindowWnd() = default;
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return window_; }
  operator HWND() const { return window_; }

  // Registers the class (GetWindowClassName) and creates the window; null when the
  // window could not be made (a skin that does not build refuses creation).
  HWND Create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle,
              int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT,
              int cy = CW_USEDEFAULT, HMENU menu = nullptr);
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Centres on the owner, else on the work area of the window's monitor.
  void CenterWindow();
  // Large and small icon from an icon resource of the module instance.
  void SetIcon(UINT resourceId);
  // Posts WM_CLOSE with wParam = result.
  void Close(UINT result = IDOK);
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

 protected:
  virtual const wchar_t* GetWindowClassName() const = 0;
  virtual UINT GetClassStyle() const { return CS_DBLCLKS; }
  virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // After WM_NCDESTROY; the window handle is already gone.
  virtual void OnFinalMessage(HWND window);

  static LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
};

// Notification handlers keyed by type and sender name (an empty name matches any).
class CNotifyPump {
 public:
  using Handler = std::function<void(TNotifyUI&)>;
  virtual ~CNotifyPump() = default;
  void OnNotify(const std::wstring& type, const std::wstring& senderName, Handler handler);
  // Runs the first matching handler; false when none matched.
  bool LoopDispatch(TNotifyUI& msg);

 private:
  struct Entry {
    std::wstring type, name;
    Handler handler;
  };
  std::vector<Entry> entries_;
};

// The base of a program's skinned window: builds the layout named by GetSkinFile from
// the skin at WM_CREATE, then calls InitWindow.
class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback,
                       public IQueryControlText {
 public:
  WindowImplBase() = default;
  ~WindowImplBase() override = default;

  CPaintManagerUI& GetPaintManager() { return m_pm; }

  // Default dispatch: the handlers registered with OnNotify, then OnClick for "click"
  // and OnTimer for "timer".
  void Notify(TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  CControlUI* CreateControl(const std::wstring& className) override;
  std::wstring QueryControlText(const std::wstring& text, const std::wstring& type) override;

 protected:
  // The layout file inside the skin ("Layout/Layout.xml").
  virtual std::wstring GetSkinFile() = 0;
  // Runs once the skin has been built into controls and the window sized from it.
  virtual void InitWindow() {}
  // "click" not handled by a registered handler: "minbtn" minimises, "maxbtn"
  // maximises, "restorebtn" restores, "closebtn" closes with IDOK.
  virtual void OnClick(TNotifyUI& msg);
  virtual void OnTimer(TNotifyUI&) {}
  // Every message first; set `handled` to keep it from the toolkit (custom messages).
  virtual LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  CPaintManagerUI m_pm;
};

}  // namespace DuiLib
