#include "duilib/uiaccessible.h"

#include <algorithm>
#include <string>
#include <vector>

#include "duilib/uimanager.h"

namespace DuiLib {

namespace {

// oleacc is not a protected system library: it comes from System32 only, when a
// client first asks for the window's accessible object.
HMODULE Oleacc() {
  static HMODULE oleacc = LoadLibraryExW(L"oleacc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return oleacc;
}

template <typename Fn>
Fn OleaccFunction(const char* name) {
  return Oleacc() ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(Oleacc(), name))) : nullptr;
}

std::vector<CControlUI*> Controls(CPaintManagerUI& manager) {
  std::vector<CControlUI*> all;
  if (manager.GetRoot()) manager.GetRoot()->Collect(all);
  return all;
}

HRESULT ReturnText(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (text.empty()) return S_FALSE;
  *out = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

class CAccessible final : public IAccessible {
 public:
  explicit CAccessible(CPaintManagerUI& manager) : manager_(&manager) {}
  void Disconnect() { manager_ = nullptr; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAccessible) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (!left) delete this;
    return left;
  }

  // IDispatch: clients use the IAccessible methods directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    if (!manager_) return RPC_E_DISCONNECTED;
    using Fn = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
    Fn fromWindow = OleaccFunction<Fn>("AccessibleObjectFromWindow");
    if (!fromWindow) return E_FAIL;
    return fromWindow(manager_->GetPaintWindow(), static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                      reinterpret_cast<void**>(parent));
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (!count) return E_POINTER;
    *count = manager_ ? static_cast<long>(Controls(*manager_).size()) : 0;
    return manager_ ? S_OK : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** child) override {
    if (child) *child = nullptr;
    return S_FALSE;  // every control is a simple element of this object
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    CControlUI* control = nullptr;
    HRESULT hr = Resolve(child, control);
    if (FAILED(hr)) return hr;
    if (!control) {
      wchar_t title[256] = {};
      GetWindowTextW(manager_->GetPaintWindow(), title, 256);
      return ReturnText(title, name);
    }
    const std::wstring text = control->GetText();
    return ReturnText(text.empty() ? control->GetToolTip() : text, name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return ControlText(child, value, [](CControlUI& c) { return c.GetAccValue(); });
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR* out) override { return ReturnText(L"", out); }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    return ControlNumber(child, role, [](CControlUI* c) {
      return c ? static_cast<LONG>(c->GetAccRole()) : ROLE_SYSTEM_CLIENT;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return ControlNumber(child, state, [this](CControlUI* c) {
      return c ? StateOf(*c) : (manager_->GetFocus() ? 0 : STATE_SYSTEM_FOCUSED);
    });
  }
  // The skin's name of the control ("BtnInstall"), which tests and tools look for.
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return ControlText(child, help, [](CControlUI& c) { return c.GetName(); });
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* out) override { return ReturnText(L"", out); }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (!focus) return E_POINTER;
    if (!manager_) return RPC_E_DISCONNECTED;
    focus->vt = VT_I4;
    focus->lVal = AccessibleChildId(*manager_, manager_->GetFocus());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (selection) selection->vt = VT_EMPTY;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return ControlText(child, action, [](CControlUI& c) { return c.GetAccDefaultAction(); });
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    CControlUI* control = nullptr;
    HRESULT hr = Resolve(child, control);
    if (FAILED(hr)) return hr;
    if (!(flags & SELFLAG_TAKEFOCUS) || !control || !control->WantsFocus()) return S_FALSE;
    manager_->SetFocus(control);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
    CControlUI* control = nullptr;
    HRESULT hr = Resolve(child, control);
    if (FAILED(hr)) return hr;
    if (!left || !top || !width || !height) return E_POINTER;
    RECT window = {};
    GetWindowRect(manager_->GetPaintWindow(), &window);
    RECT r = control ? control->GetPos() : manager_->GetRootRect();
    *left = window.left + r.left;
    *top = window.top + r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    if (!end) return E_POINTER;
    end->vt = VT_EMPTY;
    if (!manager_) return RPC_E_DISCONNECTED;
    const long count = static_cast<long>(Controls(*manager_).size());
    const long from = start.vt == VT_I4 ? start.lVal : CHILDID_SELF;
    long to = 0;
    switch (direction) {
      case NAVDIR_FIRSTCHILD: to = from == CHILDID_SELF ? 1 : 0; break;
      case NAVDIR_LASTCHILD: to = from == CHILDID_SELF ? count : 0; break;
      case NAVDIR_NEXT: case NAVDIR_DOWN: case NAVDIR_RIGHT: to = from != CHILDID_SELF ? from + 1 : 0; break;
      case NAVDIR_PREVIOUS: case NAVDIR_UP: case NAVDIR_LEFT: to = from != CHILDID_SELF ? from - 1 : 0; break;
      default: return E_INVALIDARG;
    }
    if (to < 1 || to > count) return S_FALSE;
    end->vt = VT_I4;
    end->lVal = to;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
    if (!child) return E_POINTER;
    child->vt = VT_EMPTY;
    if (!manager_) return RPC_E_DISCONNECTED;
    POINT point = {x, y};
    ScreenToClient(manager_->GetPaintWindow(), &point);
    CControlUI* control = manager_->FindControl(point);
    if (!control) return S_FALSE;
    child->vt = VT_I4;
    child->lVal = AccessibleChildId(*manager_, control);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    CControlUI* control = nullptr;
    HRESULT hr = Resolve(child, control);
    if (FAILED(hr)) return hr;
    if (!control || control->GetAccDefaultAction().empty() || !control->IsEnabled()) return DISP_E_MEMBERNOTFOUND;
    PostMessageW(manager_->GetPaintWindow(), kActivateMessage, child.lVal, 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    CControlUI* control = nullptr;
    HRESULT hr = Resolve(child, control);
    if (FAILED(hr)) return hr;
    auto* edit = dynamic_cast<CRichEditUI*>(control);
    if (!edit || edit->IsReadOnly() || !edit->IsEnabled()) return E_NOTIMPL;
    edit->SetText(value ? value : L"");
    return S_OK;
  }

 private:
  HRESULT Resolve(const VARIANT& child, CControlUI*& control) {
    control = nullptr;
    if (!manager_) return RPC_E_DISCONNECTED;
    if (child.vt != VT_I4) return E_INVALIDARG;
    if (child.lVal == CHILDID_SELF) return S_OK;
    control = AccessibleChild(*manager_, child.lVal);
    return control ? S_OK : E_INVALIDARG;
  }

  // A text of the child (empty for the window itself).
  template <typename Getter>
  HRESULT ControlText(const VARIANT& child, BSTR* out, Getter getter) {
    CControlUI* control = nullptr;
    const HRESULT hr = Resolve(child, control);
    if (FAILED(hr)) return hr;
    return ReturnText(control ? std::wstring(getter(*control)) : std::wstring(), out);
  }

  // A number of the child or (null control) of the window itself.
  template <typename Getter>
  HRESULT ControlNumber(const VARIANT& child, VARIANT* out, Getter getter) {
    CControlUI* control = nullptr;
    const HRESULT hr = Resolve(child, control);
    if (FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    out->vt = VT_I4;
    out->lVal = getter(control);
    return S_OK;
  }

  static LONG StateOf(CControlUI& control) {
    LONG state = control.GetAccState();
    if (!control.IsShown()) state |= STATE_SYSTEM_INVISIBLE;
    if (!control.IsEnabled()) state |= STATE_SYSTEM_UNAVAILABLE;
    if (control.WantsFocus()) state |= STATE_SYSTEM_FOCUSABLE;
    if (control.IsFocused()) state |= STATE_SYSTEM_FOCUSED;
    if (control.IsChecked()) state |= STATE_SYSTEM_CHECKED;
    if (control.IsHot()) state |= STATE_SYSTEM_HOTTRACKED;
    if (control.IsPushed()) state |= STATE_SYSTEM_PRESSED;
    if (auto* edit = dynamic_cast<CRichEditUI*>(&control); edit && edit->IsReadOnly()) state |= STATE_SYSTEM_READONLY;
    return state;
  }

  CPaintManagerUI* manager_;
  LONG references_ = 1;
};

}  // namespace

IAccessible* CreateAccessible(CPaintManagerUI& manager) { return new CAccessible(manager); }

LRESULT AccessibleResult(IAccessible* accessible, WPARAM wParam) {
  using Fn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
  Fn fromObject = OleaccFunction<Fn>("LresultFromObject");
  return fromObject ? fromObject(IID_IAccessible, wParam, accessible) : 0;
}

void DisconnectAccessible(IAccessible* accessible) { static_cast<CAccessible*>(accessible)->Disconnect(); }

LONG AccessibleChildId(CPaintManagerUI& manager, CControlUI* control) {
  if (!control) return CHILDID_SELF;
  const std::vector<CControlUI*> all = Controls(manager);
  auto found = std::find(all.begin(), all.end(), control);
  return found == all.end() ? CHILDID_SELF : static_cast<LONG>(found - all.begin()) + 1;
}

CControlUI* AccessibleChild(CPaintManagerUI& manager, LONG childId) {
  const std::vector<CControlUI*> all = Controls(manager);
  return childId >= 1 && childId <= static_cast<LONG>(all.size()) ? all[childId - 1] : nullptr;
}

}  // namespace DuiLib
