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

// What a person perceives: a control that acts or takes the focus, that shows a value,
// or that has a name (a text, an image's or a group's tooltip). Layout containers,
// spacers and decoration without one are left out of the tree.
bool IsPerceivable(CControlUI& control) {
  return control.WantsFocus() || !control.GetAccDefaultAction().empty() || !control.GetAccValue().empty() ||
         !control.GetAccName().empty();
}

// The children of `parent` in the tree: its perceivable descendants that have no
// perceivable ancestor below it, in tree order. Hidden ones stay (marked invisible),
// so that a view change changes states, not the tree.
void CollectChildren(CControlUI* parent, std::vector<CControlUI*>& out) {
  auto* container = dynamic_cast<CContainerUI*>(parent);
  if (!container) return;
  for (int i = 0; i < container->GetCount(); ++i) {
    CControlUI* item = container->GetItemAt(i);
    if (IsPerceivable(*item)) out.push_back(item);
    else CollectChildren(item, out);
  }
}

std::vector<CControlUI*> ChildrenOf(CControlUI* parent) {
  std::vector<CControlUI*> children;
  CollectChildren(parent, children);
  return children;
}

HRESULT ReturnText(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (text.empty()) return S_FALSE;
  *out = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The window's client object (the root control), and an object of its own for every
// perceivable control that has perceivable children (a named group, a list); the
// others are simple elements of their parent object. Every object answers for any
// child id of the window, so an id read anywhere in the tree works everywhere.
class CAccessible final : public IAccessible, public IEnumVARIANT {
 public:
  explicit CAccessible(CPaintManagerUI& manager) : manager_(&manager) {}
  // The object of control `self` in the tree of `window`.
  CAccessible(CAccessible* window, LONG self) : window_(window), self_(self) { window_->AddRef(); }
  ~CAccessible() {
    if (window_) window_->Release();
  }
  void Disconnect() { manager_ = nullptr; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAccessible) *out = static_cast<IAccessible*>(this);
    else if (iid == IID_IEnumVARIANT) *out = static_cast<IEnumVARIANT*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (!left) delete this;
    return left;
  }

  // IEnumVARIANT: the children as child ids (the way to enumerate ids that are not 1..n).
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!out) return E_POINTER;
    CControlUI* self = nullptr;
    const HRESULT hr = Self(self);
    if (FAILED(hr)) return hr;
    const std::vector<CControlUI*> children = ChildrenOf(self);
    ULONG got = 0;
    for (; got < count && position_ < children.size(); ++got, ++position_) {
      VariantInit(&out[got]);
      out[got].vt = VT_I4;
      out[got].lVal = children[position_]->GetAccId();
    }
    if (fetched) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    CControlUI* self = nullptr;
    const HRESULT hr = Self(self);
    if (FAILED(hr)) return hr;
    position_ += count;
    return position_ <= ChildrenOf(self).size() ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    CAccessible* copy = window_ ? new CAccessible(window_, self_) : new CAccessible(this, CHILDID_SELF);
    copy->position_ = position_;
    *out = static_cast<IEnumVARIANT*>(copy);
    return S_OK;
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
    CControlUI* self = nullptr;
    const HRESULT hr = Self(self);
    if (FAILED(hr)) return hr;
    if (window_) {  // the nearest perceivable ancestor's object, else the window's
      CControlUI* root = Manager()->GetRoot();
      CControlUI* up = self->GetParent();
      while (up && up != root && !IsPerceivable(*up)) up = up->GetParent();
      if (up && up != root) {
        *parent = new CAccessible(window_, up->GetAccId());
      } else {
        window_->AddRef();
        *parent = window_;
      }
      return S_OK;
    }
    using Fn = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
    Fn fromWindow = OleaccFunction<Fn>("AccessibleObjectFromWindow");
    if (!fromWindow) return E_FAIL;
    return fromWindow(manager_->GetPaintWindow(), static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                      reinterpret_cast<void**>(parent));
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    CControlUI* self = nullptr;
    const HRESULT hr = Self(self);
    if (FAILED(hr)) return hr;
    *count = static_cast<long>(ChildrenOf(self).size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    CControlUI* control = nullptr;
    const HRESULT hr = Resolve(child, control);
    if (FAILED(hr)) return hr;
    if (!control || !IsPerceivable(*control) || ChildrenOf(control).empty()) return S_FALSE;
    *out = new CAccessible(window_ ? window_ : this, control->GetAccId());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    CControlUI* control = nullptr;
    HRESULT hr = Resolve(child, control);
    if (FAILED(hr)) return hr;
    if (!control) {
      wchar_t title[256] = {};
      GetWindowTextW(Manager()->GetPaintWindow(), title, 256);
      return ReturnText(title, name);
    }
    return ReturnText(control->GetAccName(), name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return ControlText(child, value, [](CControlUI& c) { return c.GetAccValue(); });
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR* out) override { return ReturnText(L"", out); }
  // The window is its root control where that is perceivable (a popup menu's rows).
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    return ControlNumber(child, role, [this](CControlUI* c) {
      CControlUI* root = Manager()->GetRoot();
      if (!c && root && IsPerceivable(*root)) c = root;
      return c ? static_cast<LONG>(c->GetAccRole()) : ROLE_SYSTEM_CLIENT;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return ControlNumber(child, state, [this](CControlUI* c) {
      return c ? StateOf(*c) : (Manager()->GetFocus() ? 0 : STATE_SYSTEM_FOCUSED);
    });
  }
  // The skin's name of the control ("BtnInstall"), which tests and tools look for.
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    CControlUI* control = nullptr;
    const HRESULT hr = Resolve(child, control);
    if (FAILED(hr)) return hr;
    if (!control) control = Manager()->GetRoot();
    return ReturnText(control ? control->GetName() : std::wstring(), help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* out) override { return ReturnText(L"", out); }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (!focus) return E_POINTER;
    focus->vt = VT_EMPTY;
    CPaintManagerUI* manager = Manager();
    if (!manager) return RPC_E_DISCONNECTED;
    focus->vt = VT_I4;
    focus->lVal = AccessibleChildId(*manager, manager->GetFocus());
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
    Manager()->SetFocus(control);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
    CControlUI* control = nullptr;
    HRESULT hr = Resolve(child, control);
    if (FAILED(hr)) return hr;
    if (!left || !top || !width || !height) return E_POINTER;
    RECT window = {};
    GetWindowRect(Manager()->GetPaintWindow(), &window);
    RECT r = control ? control->GetPos() : Manager()->GetRootRect();
    *left = window.left + r.left;
    *top = window.top + r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
  }
  // Among this object's children.
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    if (!end) return E_POINTER;
    end->vt = VT_EMPTY;
    CControlUI* self = nullptr;
    const HRESULT hr = Self(self);
    if (FAILED(hr)) return hr;
    std::vector<LONG> ids;
    for (CControlUI* child : ChildrenOf(self)) ids.push_back(child->GetAccId());
    const long from = start.vt == VT_I4 ? start.lVal : CHILDID_SELF;
    const auto at = std::find(ids.begin(), ids.end(), from);
    const bool own = from == CHILDID_SELF || from == self_;
    long index = -1;
    switch (direction) {
      case NAVDIR_FIRSTCHILD: index = own ? 0 : -1; break;
      case NAVDIR_LASTCHILD: index = own ? static_cast<long>(ids.size()) - 1 : -1; break;
      case NAVDIR_NEXT: case NAVDIR_DOWN: case NAVDIR_RIGHT:
        index = at == ids.end() ? -1 : static_cast<long>(at - ids.begin()) + 1;
        break;
      case NAVDIR_PREVIOUS: case NAVDIR_UP: case NAVDIR_LEFT:
        index = at == ids.end() ? -1 : static_cast<long>(at - ids.begin()) - 1;
        break;
      default: return E_INVALIDARG;
    }
    if (index < 0 || index >= static_cast<long>(ids.size())) return S_FALSE;
    end->vt = VT_I4;
    end->lVal = ids[index];
    return S_OK;
  }
  // The perceivable control under the point: the deepest control there or its nearest
  // perceivable ancestor (the window itself when there is none).
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
    if (!child) return E_POINTER;
    child->vt = VT_EMPTY;
    CPaintManagerUI* manager = Manager();
    if (!manager) return RPC_E_DISCONNECTED;
    POINT point = {x, y};
    ScreenToClient(manager->GetPaintWindow(), &point);
    CControlUI* control = manager->FindControl(point);
    if (!control) return S_FALSE;
    while (control->GetParent() && !IsPerceivable(*control)) control = control->GetParent();
    child->vt = VT_I4;
    child->lVal = AccessibleChildId(*manager, control);
    if (child->lVal == self_) child->lVal = CHILDID_SELF;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    CControlUI* control = nullptr;
    HRESULT hr = Resolve(child, control);
    if (FAILED(hr)) return hr;
    if (!control || control->GetAccDefaultAction().empty() || !control->IsEnabled()) return DISP_E_MEMBERNOTFOUND;
    PostMessageW(Manager()->GetPaintWindow(), kActivateMessage, control->GetAccId(), 0);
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
  CPaintManagerUI* Manager() const { return window_ ? window_->manager_ : manager_; }

  // The control `child` names: CHILDID_SELF is this object's own control (null for the
  // window itself), any other id a control of the window.
  HRESULT Resolve(const VARIANT& child, CControlUI*& control) {
    control = nullptr;
    CPaintManagerUI* manager = Manager();
    if (!manager) return RPC_E_DISCONNECTED;
    if (child.vt != VT_I4) return E_INVALIDARG;
    const LONG id = child.lVal == CHILDID_SELF ? self_ : child.lVal;
    if (id == CHILDID_SELF) return S_OK;
    control = AccessibleChild(*manager, id);
    return control ? S_OK : E_INVALIDARG;
  }

  // The control whose children this object holds: its own, or the window's root.
  HRESULT Self(CControlUI*& self) {
    VARIANT own;
    own.vt = VT_I4;
    own.lVal = CHILDID_SELF;
    const HRESULT hr = Resolve(own, self);
    if (SUCCEEDED(hr) && !self) self = Manager()->GetRoot();
    return FAILED(hr) ? hr : self ? S_OK : E_FAIL;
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
    return state;
  }

  CPaintManagerUI* manager_ = nullptr;  // the window's object only
  CAccessible* window_ = nullptr;       // a control's object: the window's object
  LONG self_ = CHILDID_SELF;
  size_t position_ = 0;  // of the enumeration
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
  return !control || control == manager.GetRoot() ? CHILDID_SELF : control->GetAccId();
}

CControlUI* AccessibleChild(CPaintManagerUI& manager, LONG childId) {
  if (childId == CHILDID_SELF) return nullptr;
  for (CControlUI* control : Controls(manager))
    if (control->GetAccId() == childId) return control;
  return nullptr;
}

}  // namespace DuiLib
