// Single-line text entry. The text is drawn into the window surface like a label;
// while the control has the focus a borderless system edit window, owned by the
// skinned window, lies exactly over its text area. A child window would not be drawn
// in a per-pixel-alpha window, an owned top-level one is, and the system edit brings
// caret, selection, clipboard, undo and the input method (WM_IME_CHAR) with it.
#include <oleacc.h>

#include "duilib/uimanager.h"
#include "duilib/uirender.h"
#include "qvbase/base/debugtrace.h"

namespace DuiLib {

namespace {
const wchar_t kEditOwnerProp[] = L"DuiLib.RichEdit";
}

LRESULT CALLBACK RichEditHostProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<CRichEditUI*>(GetPropW(window, kEditOwnerProp));
  if (!self) return DefWindowProcW(window, msg, wParam, lParam);
  const WNDPROC base = self->editProc_;
  CPaintManagerUI* manager = self->GetManager();
  if (msg == WM_KEYDOWN && manager) {
    // Keys that belong to the skinned window, not to the text.
    if (wParam == VK_TAB) {
      manager->MoveFocus(GetKeyState(VK_SHIFT) >= 0);
      return 0;
    }
    if (wParam == VK_ESCAPE) {
      PostMessageW(manager->GetPaintWindow(), WM_KEYDOWN, VK_ESCAPE, lParam);
      return 0;
    }
    if (wParam == VK_RETURN && !self->wantReturn_) {
      manager->SendNotify(self, L"return");
      return 0;
    }
  }
  // Characters from the input method arrive whole: one UTF-16 unit each.
  if (msg == WM_IME_CHAR) return CallWindowProcW(base, window, WM_CHAR, wParam, lParam);
  if (msg == WM_CHAR && (wParam == L'\t' || wParam == 0x1B || (wParam == L'\r' && !self->wantReturn_)))
    return 0;
  if (msg == WM_DESTROY && self->edit_.get() == window) self->EditorGone();  // not closed by the control
  if (msg == WM_NCDESTROY) RemovePropW(window, kEditOwnerProp);
  return CallWindowProcW(base, window, msg, wParam, lParam);
}

CRichEditUI::~CRichEditUI() { CloseEditor(); }

const wchar_t* CRichEditUI::GetClass() const { return L"RichEdit"; }

namespace {

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(length + 1, L'\0');
  text.resize(GetWindowTextW(window, &text[0], length + 1));
  return text;
}

}  // namespace

std::wstring CRichEditUI::GetText() const { return edit_ ? WindowText(edit_.get()) : text_; }

void CRichEditUI::SetText(const std::wstring& text) {
  CLabelUI::SetText(text);
  if (edit_) SetWindowTextW(edit_.get(), text.c_str());
}

bool CRichEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"readonly") readOnly_ = ParseBool(value);
  else if (name == L"multiline") multiline_ = ParseBool(value);
  else if (name == L"wantreturn") wantReturn_ = ParseBool(value);
  else if (name == L"password") password_ = ParseBool(value);
  else if (name == L"maxchar") limit_ = _wtoi(value.c_str());
  else if (name == L"rich") return true;  // plain text only
  else return CLabelUI::SetAttribute(name, value);
  return true;
}

void CRichEditUI::DoEvent(TEventUI& event) {
  if (TrackHot(event)) return;
  if (event.Type == UIEVENT_SETFOCUS) OpenEditor();
  else if (event.Type == UIEVENT_KILLFOCUS) CloseEditor();
}

const std::wstring& CRichEditUI::CurrentImage() const {
  if (!enabled_ && !disabledImage_.empty()) return disabledImage_;
  if (IsFocused() && !focusedImage_.empty()) return focusedImage_;
  if (hot_ && !hotImage_.empty()) return hotImage_;
  return normalImage_;
}

void CRichEditUI::DoPaint(CRenderContext& context) {
  PaintBk(context);
  PaintImage(context, CurrentImage(), rect_);
  if (password_) {
    const std::wstring text = GetText();
    DrawTextUI(context, std::wstring(text.size(), L'\x25CF'), rect_, font_, textColor_, textStyle_, 0);
    return;
  }
  PaintLabelText(context);
}

void CRichEditUI::SetPos(RECT rect) {
  CLabelUI::SetPos(rect);
  PlaceEditor();
}

void CRichEditUI::SetVisible(bool visible) {
  CLabelUI::SetVisible(visible);
  if (!visible) CloseEditor();
}

void CRichEditUI::SetEnabled(bool enabled) {
  CLabelUI::SetEnabled(enabled);
  if (!enabled) CloseEditor();
}

DWORD CRichEditUI::GetAccRole() const { return ROLE_SYSTEM_TEXT; }

LONG CRichEditUI::GetAccState() const {
  return (readOnly_ ? STATE_SYSTEM_READONLY : 0) | (password_ ? STATE_SYSTEM_PROTECTED : 0);
}

void CRichEditUI::OpenEditor() {
  if (edit_ || !manager_ || readOnly_ || !enabled_) return;
  HWND owner = manager_->GetPaintWindow();
  if (!owner) return;
  DWORD style = WS_POPUP | ES_AUTOHSCROLL | (password_ ? ES_PASSWORD : 0);
  if (multiline_) style |= ES_MULTILINE | ES_AUTOVSCROLL | (wantReturn_ ? ES_WANTRETURN : 0);
  edit_.reset(CreateWindowExW(WS_EX_TOOLWINDOW, L"EDIT", text_.c_str(), style, 0, 0, 0, 0, owner, nullptr,
                              CPaintManagerUI::GetInstance(), nullptr));
  if (!edit_) {
    DebugTraceFailure(L"CreateWindowExW EDIT failed.\r\n");
    return;
  }
  HWND edit = edit_.get();
  SetPropW(edit, kEditOwnerProp, this);
  editProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RichEditHostProc)));
  if (limit_ > 0) SendMessageW(edit, EM_SETLIMITTEXT, limit_, 0);
  PlaceEditor();
  ShowWindow(edit, SW_SHOWNOACTIVATE);
  ::SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
}

void CRichEditUI::CloseEditor() {
  if (!edit_) return;
  const std::wstring text = GetText();
  {
    UniqueWindow edit = std::move(edit_);  // the control reads its own text from here on
    HWND owner = GetWindow(edit.get(), GW_OWNER);
    if (GetFocus() == edit.get() && owner) ::SetFocus(owner);
  }
  editFont_.reset();
  if (text != text_) {
    text_ = text;
    Invalidate();
    if (manager_) manager_->SendNotify(this, L"textchanged");
  }
}

void CRichEditUI::EditorGone() {
  text_ = WindowText(edit_.get());
  // The system destroys it; the font goes with the next editor or with the control.
  static_cast<void>(edit_.release());
}

// Over the text area in screen pixels, in the control's font at the window's scale.
void CRichEditUI::PlaceEditor() {
  if (!edit_ || !manager_) return;
  HWND edit = edit_.get();
  RECT window = {};
  GetWindowRect(manager_->GetPaintWindow(), &window);
  const RECT pad = ScaleRect(textPadding_);
  RECT r = {rect_.left + pad.left, rect_.top + pad.top, rect_.right - pad.right, rect_.bottom - pad.bottom};
  const TFontUI* font = manager_->GetFontInfo(font_);
  UniqueGdiObject<HFONT> editFont(CreateFontW(-manager_->ScaleValue(font ? font->size : 12), 0, 0, 0,
                                              font && font->bold ? FW_BOLD : FW_NORMAL, font && font->italic,
                                              font && font->underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                              CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                                              font ? font->face.c_str() : L""));
  if (!editFont) DebugTraceFailure(L"CreateFontW failed.\r\n");
  // The edit window holds the font it was given: the one it has is freed only once it
  // has the new one.
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(editFont.get()), TRUE);
  editFont_ = std::move(editFont);
  // One line high, centred in the text area as the drawn text is.
  TEXTMETRICW metrics = {};
  {
    CWindowDc dc(edit);
    CSelectedObject selected(dc.Get(), editFont_.get());
    GetTextMetricsW(dc.Get(), &metrics);
  }
  int height = metrics.tmHeight + 2;
  if (multiline_ || height > r.bottom - r.top) height = r.bottom - r.top;
  const int top = r.top + (r.bottom - r.top - height) / 2;
  SetWindowPos(edit, HWND_TOP, window.left + r.left, window.top + top, r.right - r.left, height, SWP_NOACTIVATE);
}

}  // namespace DuiLib
