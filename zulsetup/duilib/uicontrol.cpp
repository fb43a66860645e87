// The base control: attributes, state, geometry, painting of background, images,
// text and border.
#include <oleacc.h>

#include <algorithm>

#include "duilib/uimanager.h"
#include "duilib/uirender.h"

namespace DuiLib {

CControlUI::CControlUI() = default;

// Tells the owning manager that the control is going away, when the control has been attached to
// one. A control that was never given a manager has nothing to report.
CControlUI::~CControlUI() {
  if (manager_) manager_->OnControlRemoved(this);
}

const wchar_t* CControlUI::GetClass() const { return L"Control"; }

void CControlUI::SetText(const std::wstring& text) {
  // Returns early when the text is unchanged, so the same value never triggers a layout or a
  // repaint.
  if (text_ == text) return;
  text_ = text;
  // Only an auto-width control gets its size from its text, so only that case asks for a new
  // layout. Every other control just repaints.
  if (autoCalcWidth_ && manager_) manager_->NeedUpdate();
  Invalidate();
}

void CControlUI::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  if (manager_) {
    // Focus is cleared before the control is hidden, so the manager does not keep focus on a
    // control that cannot be seen. Any visibility change then asks for a new layout.
    if (!visible && IsFocused()) manager_->SetFocus(nullptr);
    manager_->NeedUpdate();
  }
}

bool CControlUI::IsShown() const {
  // Walks up through `parent_` to the root. A hidden ancestor hides this control even when its own
  // flag is set.
  for (const CControlUI* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

void CControlUI::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // A disabled control cannot stay hot or pushed, so enabling it again starts from the normal
  // look.
  if (!enabled) hot_ = pushed_ = false;
  if (!enabled && IsFocused() && manager_) manager_->SetFocus(nullptr);
  Invalidate();
}

bool CControlUI::IsFocused() const { return manager_ && manager_->GetFocus() == this; }

void CControlUI::SetFocus() {
  if (manager_) manager_->SetFocus(this);
}

void CControlUI::SetBkColor(DWORD argb) { bkColor_ = argb; Invalidate(); }
void CControlUI::SetBkImage(const std::wstring& descriptor) { bkImage_ = descriptor; Invalidate(); }
void CControlUI::SetBorderRound(SIZE radius) { round_ = radius; Invalidate(); }
void CControlUI::SetBorderColor(DWORD argb) { borderColor_ = argb; Invalidate(); }
void CControlUI::SetBorderSize(int size) { borderSize_ = size; Invalidate(); }
void CControlUI::SetFont(int id) { font_ = id; Invalidate(); }
void CControlUI::SetTextColor(DWORD argb) { textColor_ = argb; Invalidate(); }
void CControlUI::SetTextStyle(UINT dtFlags) { textStyle_ = dtFlags; Invalidate(); }
void CControlUI::SetTextPadding(RECT padding) { textPadding_ = padding; Invalidate(); }

// Geometry setters ask for a layout instead of a repaint, because `rect_` is only recomputed when
// the layout pass calls `SetPos`.
void CControlUI::SetFixedWidth(int width) {
  fixed_.cx = width;
  if (manager_) manager_->NeedUpdate();
}

void CControlUI::SetFixedHeight(int height) {
  fixed_.cy = height;
  if (manager_) manager_->NeedUpdate();
}

void CControlUI::SetPadding(RECT padding) {
  padding_ = padding;
  if (manager_) manager_->NeedUpdate();
}

void CControlUI::SetFloat(bool floating) {
  float_ = floating;
  if (manager_) manager_->NeedUpdate();
}

void CControlUI::SetFloatPos(RECT logical) {
  floatPos_ = logical;
  if (manager_) manager_->NeedUpdate();
}

namespace {

// Reads an "align" value when `horizontal` is set and a "valign" value otherwise. Any other value,
// including an empty one, gives `DT_LEFT` or `DT_VCENTER`.
UINT AlignFlags(const std::wstring& value, bool horizontal) {
  if (horizontal) {
    if (value == L"center") return DT_CENTER;
    if (value == L"right") return DT_RIGHT;
    return DT_LEFT;
  }
  if (value == L"top") return DT_TOP;
  if (value == L"bottom") return DT_BOTTOM;
  return DT_VCENTER;
}

}  // namespace

// A derived class handles its own names and passes the rest here. False tells the caller that no
// class knows the name.
bool CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // Most branches set the field directly, with no repaint or layout request. Only "text",
  // "visible" and "enabled" go through their setters. "align" and "valign" first clear their
  // axis's bits, so only the last value given counts.
  if (name == L"name") name_ = value;
  else if (name == L"text") SetText(value);
  else if (name == L"tooltip") tooltip_ = value;
  else if (name == L"userdata") userdata_ = value;
  else if (name == L"tag" || name == L"Tag") tag_ = _wtoi(value.c_str());
  else if (name == L"visible") SetVisible(ParseBool(value));
  else if (name == L"enabled") SetEnabled(ParseBool(value));
  else if (name == L"float") float_ = ParseBool(value);
  else if (name == L"pos") {
    // "pos" also gives a default fixed size from its extent. For example, left 10, top 20, right
    // 110, bottom 50 gives width 100 and height 30. A width or height that is already set is kept,
    // and a later "width" or "height" still overrides these.
    floatPos_ = ParseRect(value);
    if (!fixed_.cx) fixed_.cx = floatPos_.right - floatPos_.left;
    if (!fixed_.cy) fixed_.cy = floatPos_.bottom - floatPos_.top;
  } else if (name == L"padding") padding_ = ParseRect(value);
  else if (name == L"width") fixed_.cx = _wtoi(value.c_str());
  else if (name == L"height") fixed_.cy = _wtoi(value.c_str());
  else if (name == L"bkcolor") bkColor_ = ParseColor(value);
  else if (name == L"bkimage") bkImage_ = value;
  else if (name == L"bordercolor") borderColor_ = ParseColor(value);
  else if (name == L"bordersize") borderSize_ = _wtoi(value.c_str());
  else if (name == L"borderround") round_ = ParseSize(value);
  else if (name == L"font") font_ = _wtoi(value.c_str());
  else if (name == L"hotfont") hotFont_ = _wtoi(value.c_str());
  else if (name == L"textcolor") textColor_ = ParseColor(value);
  else if (name == L"disabledtextcolor") disabledTextColor_ = ParseColor(value);
  else if (name == L"textpadding") textPadding_ = ParseRect(value);
  else if (name == L"align") textStyle_ = (textStyle_ & ~(DT_CENTER | DT_RIGHT)) | AlignFlags(value, true);
  else if (name == L"valign") textStyle_ = (textStyle_ & ~(DT_VCENTER | DT_BOTTOM)) | AlignFlags(value, false);
  else if (name == L"endellipsis") textStyle_ = ParseBool(value) ? textStyle_ | DT_END_ELLIPSIS : textStyle_ & ~DT_END_ELLIPSIS;
  else if (name == L"multiline") textStyle_ = ParseBool(value) ? (textStyle_ & ~DT_SINGLELINE) | DT_WORDBREAK : textStyle_ | DT_SINGLELINE;
  else if (name == L"autocalcwidth") autoCalcWidth_ = ParseBool(value);
  else if (name == L"stateimage") stateImage_ = value;
  else if (name == L"statecount") stateCount_ = _wtoi(value.c_str());
  else if (name == L"normalimage") normalImage_ = value;
  else if (name == L"hotimage") hotImage_ = value;
  else if (name == L"pushedimage") pushedImage_ = value;
  else if (name == L"focusedimage") focusedImage_ = value;
  else if (name == L"disabledimage") disabledImage_ = value;
  else if (name == L"cursor") cursor_ = value;
  else if (name == L"TabSuppot" || name == L"tabstop") tabstop_ = ParseBool(value);
  else if (name == L"horzpaddingcenter") horzCenter_ = ParseBool(value);
  else if (name == L"vertpaddingcenter") vertCenter_ = ParseBool(value);
  else return false;
  return true;
}

// The character right after '=' is used as the quote, and the value runs to its next occurrence.
// For example, `text="Hi" tag='7'` calls SetAttribute("text", "Hi") with `end` 8, skips the space
// to index 10, then calls SetAttribute("tag", "7").
void CControlUI::ApplyAttributeList(const std::wstring& list) {
  size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && iswspace(list[at])) ++at;
    const size_t equals = list.find(L'=', at);
    // A tail with no '=' or nothing after it stops parsing. Pairs before it have already been
    // applied.
    if (equals == std::wstring::npos || equals + 1 >= list.size()) return;
    const wchar_t quote = list[equals + 1];
    const size_t end = list.find(quote, equals + 2);
    // A value with no closing quote ends the list the same way.
    if (end == std::wstring::npos) return;
    SetAttribute(list.substr(at, equals - at), list.substr(equals + 2, end - equals - 2));
    at = end + 1;
  }
}

// Returns false while there is no manager, so a timer set before the control is attached never
// starts.
bool CControlUI::SetTimer(UINT id, UINT elapseMs) {
  return manager_ && manager_->SetTimer(this, id, elapseMs);
}

void CControlUI::KillTimer(UINT id) {
  if (manager_) manager_->KillTimer(this, id);
}

void CControlUI::Invalidate() {
  if (manager_) manager_->Invalidate(rect_);  // a control draws inside its rectangle
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  manager_ = manager;
  parent_ = parent;
}

// Without a manager, logical values pass through unchanged.
int CControlUI::Scale(int logical) const { return manager_ ? manager_->ScaleValue(logical) : logical; }

RECT CControlUI::ScaleRect(RECT r) const {
  return RECT{Scale(r.left), Scale(r.top), Scale(r.right), Scale(r.bottom)};
}

// The available size is not used. The fixed sizes are scaled, and 0 stays 0. With auto width, `cx`
// becomes the measured text width plus the scaled left and right text padding, while the height
// stays the fixed one.
SIZE CControlUI::EstimateSize(SIZE) {
  SIZE size = {Scale(fixed_.cx), Scale(fixed_.cy)};
  if (autoCalcWidth_ && manager_) {
    const RECT pad = ScaleRect(textPadding_);
    size.cx = MeasureTextUI(*manager_, text_, font_).cx + pad.left + pad.right;
  }
  return size;
}

void CControlUI::SetPos(RECT rect) { rect_ = rect; }

void CControlUI::DoPaint(CRenderContext& context) {
  PaintBk(context);
  // The base control always draws slice 0 of its state strip.
  if (!stateImage_.empty() && stateCount_ > 0) PaintStateImage(context, 0);
}

void CControlUI::PaintBk(CRenderContext& context) {
  const SIZE radius = {Scale(round_.cx), Scale(round_.cy)};
  // The fill is drawn only when the colour's alpha byte is non-zero. For example, 0xFF000000
  // shifted right by 24 gives 0xFF, so it draws. The smaller of the two radii is used for every
  // corner.
  if (bkColor_ >> 24) FillRoundRectDirect(context, rect_, std::min(radius.cx, radius.cy), bkColor_);
  if (!bkImage_.empty()) PaintImage(context, bkImage_, rect_);
  if (borderSize_ > 0 && (borderColor_ >> 24)) {
    RECT r = rect_;
    // The right and bottom edges of a RECT lie outside it, so the path is pulled in by one pixel
    // to stay within `rect_`.
    --r.right;
    --r.bottom;
    // The key is built from every value the drawing lambda uses: the colour, the scaled width and
    // both radii.
    const std::wstring key = L"border|" + std::to_wstring(borderColor_) + L"|" + std::to_wstring(Scale(borderSize_)) +
                             L"|" + std::to_wstring(radius.cx) + L"|" + std::to_wstring(radius.cy);
    DrawCachedLayer(context, rect_, key, [&](Gdiplus::Graphics& g) {
      Gdiplus::Pen pen(Gdiplus::Color(borderColor_), static_cast<Gdiplus::REAL>(Scale(borderSize_)));
      // Inset alignment keeps the whole stroke inside the path instead of centring it on the line.
      pen.SetAlignment(Gdiplus::PenAlignmentInset);
      Gdiplus::GraphicsPath path;
      RoundedPath(path, r, radius);
      g.DrawPath(&pen, &path);
    });
  }
}

void CControlUI::PaintImage(CRenderContext& context, const std::wstring& descriptor, RECT where) {
  if (descriptor.empty() || !manager_) return;
  DrawImageDescriptor(context, ParseImageDescriptor(descriptor), where, manager_->GetScale());
}

void CControlUI::PaintStateImage(CRenderContext& context, int state) {
  // The strip is cut into `statecount` equal slices side by side: normal, hot,
  // pushed, disabled (and for options the selected states after them).
  TImageDescriptor descriptor = ParseImageDescriptor(stateImage_);
  const TImageUI* image = GetImage(descriptor.file, manager_->GetScale(), descriptor.mask);
  if (!image || stateCount_ <= 0) return;
  // Dividing by the percent `pixelScale` gives the image's size at 100 %. For example, a strip 400
  // pixels wide at `pixelScale` 200 is 200 wide. With `statecount` 4 each slice is 50, and state 2
  // takes the source from 100 to 150.
  const int width = image->width * 100 / image->pixelScale;
  const int height = image->height * 100 / image->pixelScale;
  const int slice = width / stateCount_;
  // A state past the last slice falls back to slice 0.
  if (state >= stateCount_) state = 0;
  descriptor.source = {slice * state, 0, slice * (state + 1), height};
  descriptor.hasSource = true;
  // The per-scale sources are cleared so that only the slice rectangle computed here is used.
  for (auto& scaled : descriptor.scaledSource) scaled.clear();
  DrawImageDescriptor(context, descriptor, rect_, manager_->GetScale());
}

SIZE CControlUI::MeasureText(const std::wstring& text, int font) {
  return manager_ ? MeasureTextUI(*manager_, text, font) : SIZE{};
}

bool CControlUI::TrackHot(const TEventUI& event) {
  if (event.Type != UIEVENT_MOUSEENTER && event.Type != UIEVENT_MOUSELEAVE) return false;
  // A leave always clears the hot state. An enter sets it only for an enabled control.
  hot_ = event.Type == UIEVENT_MOUSEENTER && enabled_;
  Invalidate();
  return true;
}

void CControlUI::DoEvent(TEventUI&) {}

CControlUI* CControlUI::FindControlAt(POINT point) {
  // The base control has no children, so it returns itself when it is visible and the point lies
  // inside `rect_`.
  if (!visible_ || !PtInRect(&rect_, point)) return nullptr;
  return this;
}

void CControlUI::Collect(std::vector<CControlUI*>& out) { out.push_back(this); }

void CControlUI::CollectImages(std::vector<std::wstring>& out) const {
  // Lists the background image first, then the state strip when `statecount` is above 0, otherwise
  // the image from `CurrentImage`. Empty descriptors are skipped.
  for (const std::wstring* image : {&bkImage_, stateCount_ > 0 ? &stateImage_ : &CurrentImage()})
    if (!image->empty()) out.push_back(*image);
}

const std::wstring& CControlUI::CurrentImage() const {
  // Returns a function-local static, so callers can keep the reference without it dangling.
  static const std::wstring none;
  return none;
}

bool CControlUI::Activate() { return false; }

DWORD CControlUI::GetAccRole() const { return ROLE_SYSTEM_GRAPHIC; }

std::wstring CControlUI::GetAccName() const {
  const std::wstring text = GetText();
  // Goes through the virtual `GetText`, so a derived class's own text is what gets reported.
  return text.empty() ? tooltip_ : text;
}

LONG CControlUI::GetAccId() const {
  static LONG last = 0;
  // The number is taken once from a process-wide counter. `InterlockedIncrement` keeps ids from
  // colliding across threads. The first id is 1, and 0 in `accId_` means not yet numbered.
  // `accId_` is mutable, so this const method can store it.
  if (!accId_) accId_ = InterlockedIncrement(&last);
  return accId_;
}

}  // namespace DuiLib
