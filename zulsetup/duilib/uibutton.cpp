// Label, button, option (check box and radio group) and progress bar.
#include <oleacc.h>

#include "duilib/uimanager.h"
#include "duilib/uirender.h"

namespace DuiLib {

const wchar_t* CLabelUI::GetClass() const { return L"Label"; }

bool CLabelUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"outlinecolor") {
    outlineColor_ = ParseColor(value);
    return true;
  }
  return CControlUI::SetAttribute(name, value);
}

// Delegates to the base estimate; the text is not measured here.
SIZE CLabelUI::EstimateSize(SIZE available) { return CControlUI::EstimateSize(available); }

void CLabelUI::DoPaint(CRenderContext& context) {
  CControlUI::DoPaint(context);
  PaintLabelText(context);
}

// The text inside the text padding, in the hot font while hot, greyed when disabled.
void CLabelUI::PaintLabelText(CRenderContext& context, DWORD color) {
  // rect_ is already in physical pixels; the padding is scaled to match it.
  RECT r = rect_;
  const RECT pad = ScaleRect(textPadding_);
  r.left += pad.left;
  r.top += pad.top;
  r.right -= pad.right;
  r.bottom -= pad.bottom;
  // A caller's non-zero colour wins. The disabled colour applies only when it is set (non-zero);
  // otherwise a disabled label keeps its normal colour.
  if (!color) color = !enabled_ && disabledTextColor_ ? disabledTextColor_ : textColor_;
  // A negative hotFont_ means no hot font, so the normal font is kept while hot.
  DrawTextUI(context, GetText(), r, hot_ && hotFont_ >= 0 ? hotFont_ : font_, color, textStyle_, outlineColor_);
}

DWORD CLabelUI::GetAccRole() const { return ROLE_SYSTEM_STATICTEXT; }

const wchar_t* CButtonUI::GetClass() const { return L"Button"; }

void CButtonUI::DoEvent(TEventUI& event) {
  // Hover events are handled by TrackHot first; once it has consumed one, nothing else runs.
  if (TrackHot(event)) return;
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // A disabled button never enters the pushed state, so it neither draws pushed nor clicks on
      // release.
      pushed_ = enabled_;
      Invalidate();
      break;
    case UIEVENT_BUTTONUP: {
      // The click counts only when the release is inside the button, so dragging out before
      // letting go cancels it. pushed_ is cleared first, so handlers of "click" see the button
      // released.
      const bool press = pushed_ && PtInRect(&rect_, event.ptMouse);
      pushed_ = false;
      Invalidate();
      if (press) Activate();
      break;
    }
    default:
      break;
  }
}

void CButtonUI::DoPaint(CRenderContext& context) {
  PaintBk(context);
  if (!stateImage_.empty() && stateCount_ > 0) {
    // State image index by priority: disabled 3, pushed 2, hot 1, normal 0.
    PaintStateImage(context, !enabled_ ? 3 : pushed_ ? 2 : hot_ ? 1 : 0);
  } else {
    PaintImage(context, CurrentImage(), rect_);
  }
  PaintLabelText(context);
}

// The first state, in priority order, that has a non-empty image wins; otherwise the normal image
// is used.
const std::wstring& CButtonUI::CurrentImage() const {
  if (!enabled_ && !disabledImage_.empty()) return disabledImage_;
  if (pushed_ && !pushedImage_.empty()) return pushedImage_;
  if (hot_ && !hotImage_.empty()) return hotImage_;
  if (IsFocused() && !focusedImage_.empty()) return focusedImage_;
  return normalImage_;
}

bool CButtonUI::Activate() {
  // Returns false, with no notification, for a disabled, hidden or unmanaged button, so callers
  // learn whether a click was sent.
  if (!enabled_ || !IsShown() || !manager_) return false;
  manager_->SendNotify(this, L"click");
  return true;
}

DWORD CButtonUI::GetAccRole() const { return ROLE_SYSTEM_PUSHBUTTON; }
std::wstring CButtonUI::GetAccDefaultAction() const { return L"Press"; }

const wchar_t* COptionUI::GetClass() const { return L"Option"; }

bool COptionUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"group") group_ = value;
  else if (name == L"selected") selected_ = ParseBool(value);
  else if (name == L"selectedimage") selectedImage_ = value;
  else if (name == L"selectedhotimage") selectedHotImage_ = value;
  else if (name == L"selectedpushedimage") selectedPushedImage_ = value;
  else return CButtonUI::SetAttribute(name, value);
  return true;
}

void COptionUI::Selected(bool selected, bool notify) {
  // Returning on no change avoids a repeated notification and ends the recursion: deselecting a
  // group member never reaches the group loop.
  if (selected_ == selected) return;
  selected_ = selected;
  Invalidate();
  // A radio group keeps one member selected.
  if (selected && !group_.empty() && manager_ && manager_->GetRoot()) {
    for (CControlUI* other : manager_->FindSubControlsByClass(manager_->GetRoot(), L"Option")) {
      // The static_cast relies on every control that reports the class "Option" being a COptionUI.
      auto* option = static_cast<COptionUI*>(other);
      // Deselected peers also send "selectchanged" (0) when notify is set.
      if (option != this && option->group_ == group_) option->Selected(false, notify);
    }
  }
  if (notify && manager_) manager_->SendNotify(this, L"selectchanged", selected ? 1 : 0);
}

void COptionUI::DoPaint(CRenderContext& context) {
  PaintBk(context);
  PaintImage(context, CurrentImage(), rect_);
  PaintLabelText(context);
}

const std::wstring& COptionUI::CurrentImage() const {
  if (selected_) {
    if (pushed_ && !selectedPushedImage_.empty()) return selectedPushedImage_;
    if (hot_ && !selectedHotImage_.empty()) return selectedHotImage_;
    // A selected option ignores the disabled image and returns selectedImage_ even when it is
    // empty, with no fallback to the normal image.
    return selectedImage_;
  }
  if (!enabled_ && !disabledImage_.empty()) return disabledImage_;
  if (pushed_ && !pushedImage_.empty()) return pushedImage_;
  if (hot_ && !hotImage_.empty()) return hotImage_;
  return normalImage_;
}

// Checks (radio: selects), then reports "selectchanged" and "click" in that order.
bool COptionUI::Activate() {
  if (!enabled_ || !IsShown() || !manager_) return false;
  // A check box toggles. A radio button only selects, so clicking one that is already selected
  // sends "click" but no "selectchanged".
  if (group_.empty()) Selected(!selected_, true);
  else Selected(true, true);
  manager_->SendNotify(this, L"click");
  return true;
}

DWORD COptionUI::GetAccRole() const {
  return group_.empty() ? ROLE_SYSTEM_CHECKBUTTON : ROLE_SYSTEM_RADIOBUTTON;
}

std::wstring COptionUI::GetAccDefaultAction() const {
  if (!group_.empty()) return L"Select";
  return selected_ ? L"Uncheck" : L"Check";
}

const wchar_t* CProgressUI::GetClass() const { return L"Progress"; }

void CProgressUI::SetMinValue(int value) { min_ = value; Invalidate(); }
void CProgressUI::SetMaxValue(int value) { max_ = value; Invalidate(); }

void CProgressUI::SetValue(int value) {
  // Clamped into min..max; an unchanged value causes no repaint.
  if (value < min_) value = min_;
  if (value > max_) value = max_;
  if (value_ == value) return;
  value_ = value;
  Invalidate();
}

bool CProgressUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // Layout attributes set the fields directly, with no clamping and no repaint.
  if (name == L"min") min_ = _wtoi(value.c_str());
  else if (name == L"max") max_ = _wtoi(value.c_str());
  else if (name == L"value") value_ = _wtoi(value.c_str());
  else if (name == L"hor") horizontal_ = ParseBool(value);
  else if (name == L"foreimage") foreImage_ = value;
  else return CLabelUI::SetAttribute(name, value);
  return true;
}

const std::wstring& CProgressUI::CurrentImage() const {
  // The fill image is used only when the range is positive and the value is above the minimum;
  // otherwise the control's usual image is chosen.
  return max_ > min_ && value_ > min_ ? foreImage_ : CControlUI::CurrentImage();
}

void CProgressUI::DoPaint(CRenderContext& context) {
  PaintBk(context);
  if (!CurrentImage().empty()) {
    // The fill image spans the whole bar; only the done part shows.
    RECT done = rect_;
    // Done length = length × (value − min) / (max − min), for example a 200 px bar with range
    // 0..50 at 10 fills 40 px. A vertical bar fills from the bottom.
    if (horizontal_) done.right = done.left + MulDiv(rect_.right - rect_.left, value_ - min_, max_ - min_);
    else done.top = done.bottom - MulDiv(rect_.bottom - rect_.top, value_ - min_, max_ - min_);
    const CClipScope clip(context, done);
    // The image is stretched over the whole bar and the clip reveals only the done part, so the
    // picture does not squash as the value grows.
    PaintImage(context, foreImage_, rect_);
  }
  if (!text_.empty()) {
    // The text spans the whole bar, without the label's text padding.
    RECT r = rect_;
    DrawTextUI(context, text_, r, font_, textColor_, textStyle_, outlineColor_);
  }
}

DWORD CProgressUI::GetAccRole() const { return ROLE_SYSTEM_PROGRESSBAR; }

std::wstring CProgressUI::GetAccValue() const {
  const int range = max_ - min_;
  // Integer percent, truncated: range 0..3 at value 1 gives "33%". An empty or inverted range
  // gives "0%".
  return std::to_wstring(range > 0 ? (value_ - min_) * 100 / range : 0) + L"%";
}

}  // namespace DuiLib
