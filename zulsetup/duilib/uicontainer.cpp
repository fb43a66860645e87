// Containers and their layouts: measure, then arrange in physical pixels.
#include <oleacc.h>

#include <algorithm>

#include "duilib/uimanager.h"
#include "duilib/uirender.h"
#include "qvbase/base/textconv.h"
#include "qvbase/log/qvbaselog.h"

namespace DuiLib {

const wchar_t* CContainerUI::GetClass() const { return L"Container"; }

bool CContainerUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

bool CContainerUI::AddAt(CControlUI* control, int index) {
  // On false the control is not adopted and the caller still owns it. An index equal to the count
  // appends.
  if (!control || index < 0 || index > GetCount()) return false;
  items_.insert(items_.begin() + index, std::unique_ptr<CControlUI>(control));
  // Set after insertion so the child, and through a container its own children, gets this manager
  // and this parent.
  control->SetManager(manager_, this);
  if (manager_) manager_->NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control) {
  const int index = GetItemIndex(control);
  if (index < 0) return false;
  // The child is moved out and erased before it is destroyed, so anything its destructor reaches
  // in this container already sees it gone.
  std::unique_ptr<CControlUI> gone = std::move(items_[index]);
  items_.erase(items_.begin() + index);
  gone.reset();
  if (manager_) manager_->NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  std::vector<std::unique_ptr<CControlUI>> items;
  // Swapping first leaves items_ empty before any child is destroyed, as in Remove.
  items.swap(items_);
  items.clear();
  if (manager_) manager_->NeedUpdate();
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  return index >= 0 && index < GetCount() ? items_[index].get() : nullptr;
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
  auto found =
      std::find_if(items_.begin(), items_.end(), [control](const auto& item) { return item.get() == control; });
  // -1 when the control is not a direct child, including null.
  return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

void CContainerUI::SetInset(RECT inset) {
  inset_ = inset;
  if (manager_) manager_->NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
  childPadding_ = padding;
  if (manager_) manager_->NeedUpdate();
}

bool CContainerUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // Unlike SetInset and SetChildPadding, these setters do not call NeedUpdate.
  if (name == L"inset") inset_ = ParseRect(value);
  else if (name == L"childpadding") childPadding_ = _wtoi(value.c_str());
  else if (name == L"DPIInset") dpiInset_ = ParseBool(value);
  else return CControlUI::SetAttribute(name, value);
  return true;
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  // Recursive: container children pass the manager on to their own children.
  for (const auto& item : items_) item->SetManager(manager, this);
}

RECT CContainerUI::InnerRect() const {
  // "DPIInset" false keeps the inset in physical pixels at every scale.
  const RECT inset = dpiInset_ ? ScaleRect(inset_) : inset_;
  return RECT{rect_.left + inset.left, rect_.top + inset.top, rect_.right - inset.right,
              rect_.bottom - inset.bottom};
}

void CContainerUI::PlaceFloat(CControlUI* child, RECT inner) {
  // The float position is relative to the inner rectangle and scaled for DPI. A right or bottom
  // not past its left or top means the estimated size is used on that axis. For example, a scaled
  // pos of 10,20,0,0 with an 80x30 estimate gives an 80x30 box at 10,20 inside.
  const RECT pos = ScaleRect(child->GetFloatPos());
  const SIZE size = child->EstimateSize(SIZE{inner.right - inner.left, inner.bottom - inner.top});
  RECT r = {inner.left + pos.left, inner.top + pos.top, inner.left + pos.right, inner.top + pos.bottom};
  if (pos.right <= pos.left) r.right = r.left + size.cx;
  if (pos.bottom <= pos.top) r.bottom = r.top + size.cy;
  child->SetPos(r);
}

// Each child fills the inner rectangle less its padding, or keeps its fixed size at
// the top left (centred with horzpaddingcenter/vertpaddingcenter).
void CContainerUI::SetPos(RECT rect) {
  // In a plain container the non-float children overlap, each placed inside the whole inner
  // rectangle.
  CControlUI::SetPos(rect);
  const RECT inner = InnerRect();
  for (const auto& item : items_) {
    CControlUI* child = item.get();
    if (!child->IsVisible()) continue;
    if (child->IsFloat()) {
      PlaceFloat(child, inner);
      continue;
    }
    const RECT pad = ScaleRect(child->GetPadding());
    RECT r = {inner.left + pad.left, inner.top + pad.top, inner.right - pad.right, inner.bottom - pad.bottom};
    const SIZE size = child->EstimateSize(SIZE{r.right - r.left, r.bottom - r.top});
    // The child shrinks only to a positive estimate smaller than the room; an estimate of 0, or
    // one larger than the room, fills the space.
    if (size.cx > 0 && size.cx < r.right - r.left) {
      if (child->IsHorzCenter()) r.left += (r.right - r.left - size.cx) / 2;
      r.right = r.left + size.cx;
    }
    if (size.cy > 0 && size.cy < r.bottom - r.top) {
      if (child->IsVertCenter()) r.top += (r.bottom - r.top - size.cy) / 2;
      r.bottom = r.top + size.cy;
    }
    child->SetPos(r);
  }
}

void CContainerUI::DoPaint(CRenderContext& context) {
  CControlUI::DoPaint(context);
  const CClipScope clip(context, rect_);
  for (const auto& child : items_) {
    if (!child->IsVisible()) continue;
    const RECT r = child->GetPos();
    RECT inClip;
    // Children outside the area being repainted, or with an empty rectangle, are skipped.
    if (!IntersectRect(&inClip, &r, &context.clip)) continue;  // empty, or nothing of it to repaint
    child->DoPaint(context);
  }
}

CControlUI* CContainerUI::FindControlAt(POINT point) {
  // Returns the deepest visible control under the point, or the container itself when no child
  // takes it.
  if (!visible_ || !PtInRect(&rect_, point)) return nullptr;
  // Later children paint over earlier ones: look from the top down.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (CControlUI* found = (*it)->FindControlAt(point)) return found;
  return this;
}

void CContainerUI::Collect(std::vector<CControlUI*>& out) {
  // Pre-order: the container comes before its children.
  out.push_back(this);
  for (const auto& item : items_) item->Collect(out);
}

DWORD CContainerUI::GetAccRole() const { return ROLE_SYSTEM_GROUPING; }

namespace {

// One axis of a box layout: fixed items keep their size, the rest share what is left.
template <bool Vertical>
void ArrangeLine(const std::vector<std::unique_ptr<CControlUI>>& items, RECT inner, int gap,
                 CPaintManagerUI* manager) {
  // Without a manager the values are used unscaled.
  auto scale = [manager](int v) { return manager ? manager->ScaleValue(v) : v; };
  auto scaleRect = [&](RECT r) { return RECT{scale(r.left), scale(r.top), scale(r.right), scale(r.bottom)}; };
  // Worked case, vertical, scale 1, no padding: height 300, gap 10, items fixed 50 / flexible /
  // fixed 40. Then used = 90 + 2×10 = 110 and share = 190, giving 0–50, 60–250 and 260–300.
  const int length = Vertical ? inner.bottom - inner.top : inner.right - inner.left;
  const int across = Vertical ? inner.right - inner.left : inner.bottom - inner.top;
  std::vector<CControlUI*> flow;
  for (const auto& item : items)
    if (item->IsVisible() && !item->IsFloat()) flow.push_back(item.get());
  std::vector<SIZE> sizes;
  int used = 0, flexible = 0;
  for (CControlUI* item : flow) {
    const RECT pad = scaleRect(item->GetPadding());
    // Each estimate is offered the whole inner size, not the space left by earlier items.
    SIZE size = item->EstimateSize(SIZE{inner.right - inner.left, inner.bottom - inner.top});
    sizes.push_back(size);
    const int along = Vertical ? size.cy : size.cx;
    used += (Vertical ? pad.top + pad.bottom : pad.left + pad.right) + along;
    // A size of 0 or less along the line makes the item flexible, so it takes the share.
    if (along <= 0) ++flexible;
  }
  if (!flow.empty()) used += scale(gap) * static_cast<int>(flow.size() - 1);
  // The share is floored, so any remainder stays unused at the end. An over-full line gives
  // flexible items 0.
  const int share = flexible ? std::max(0, length - used) / flexible : 0;
  // With nothing to fill the line, items centred along it ("horzpaddingcenter" in a
  // row, "vertpaddingcenter" in a column) share the room left as equal padding on
  // both of their sides.
  auto centredAlong = [](CControlUI* item) { return Vertical ? item->IsVertCenter() : item->IsHorzCenter(); };
  const int centred = flexible ? 0 : static_cast<int>(std::count_if(flow.begin(), flow.end(), centredAlong));
  // Example: a 300 px row with 200 used and two centred items gives centreRoom 50, so each gets 25
  // before and 25 after. With an odd room the extra pixel goes after the item.
  const int centreRoom = centred ? std::max(0, length - used) / centred : 0;
  int at = Vertical ? inner.top : inner.left;
  for (size_t i = 0; i < flow.size(); ++i) {
    CControlUI* item = flow[i];
    const RECT pad = scaleRect(item->GetPadding());
    const int extra = centred && centredAlong(item) ? centreRoom : 0;
    at += extra / 2;
    int along = Vertical ? sizes[i].cy : sizes[i].cx;
    if (along <= 0) along = share;
    int cross = Vertical ? sizes[i].cx : sizes[i].cy;
    const int padBefore = Vertical ? pad.left : pad.top, padAfter = Vertical ? pad.right : pad.bottom;
    const int room = across - padBefore - padAfter;
    // A cross size of 0, or one larger than the room, fills the room between the cross paddings.
    if (cross <= 0 || cross > room) cross = room;
    int crossAt = padBefore;
    // Centring across uses the full width, ignoring the item's cross padding.
    if (Vertical ? item->IsHorzCenter() : item->IsVertCenter()) crossAt = (across - cross) / 2;
    at += Vertical ? pad.top : pad.left;
    RECT r;
    if (Vertical) r = RECT{inner.left + crossAt, at, inner.left + crossAt + cross, at + along};
    else r = RECT{at, inner.top + crossAt, at + along, inner.top + crossAt + cross};
    item->SetPos(r);
    // Advances past the item, its trailing padding, the gap and the rest of its centring room.
    at += along + (Vertical ? pad.bottom : pad.right) + scale(gap) + extra - extra / 2;
  }
}

}  // namespace

const wchar_t* CVerticalLayoutUI::GetClass() const { return L"VerticalLayout"; }

void CContainerUI::ArrangeBox(bool vertical) {
  const RECT inner = InnerRect();
  if (vertical) ArrangeLine<true>(items_, inner, childPadding_, manager_);
  else ArrangeLine<false>(items_, inner, childPadding_, manager_);
  for (const auto& child : items_)
    if (child->IsVisible() && child->IsFloat()) PlaceFloat(child.get(), inner);
}

void CVerticalLayoutUI::SetPos(RECT rect) {
  CControlUI::SetPos(rect);
  ArrangeBox(true);
}

const wchar_t* CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayout"; }

void CHorizontalLayoutUI::SetPos(RECT rect) {
  CControlUI::SetPos(rect);
  ArrangeBox(false);
}

const wchar_t* CTabLayoutUI::GetClass() const { return L"TabLayout"; }

bool CTabLayoutUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"selectedid") {
    current_ = _wtoi(value.c_str());
    return true;
  }
  return CContainerUI::SetAttribute(name, value);
}

void CTabLayoutUI::ShowCurrent() {
  // An index past the end falls back to the first view; with no items it is left as it is.
  if (current_ >= GetCount()) current_ = GetCount() ? 0 : current_;
  // Visibility alone makes the tab: exactly the current view is shown.
  for (int i = 0; i < GetCount(); ++i) items_[i]->SetVisible(i == current_);
}

bool CTabLayoutUI::SelectItem(int index, bool notify) {
  if (index < 0 || index >= GetCount()) return false;
  const int old = current_;
  current_ = index;
  // The views are shown or hidden before the focus check, so IsShown reflects the new view.
  ShowCurrent();
  // The log keeps every view a window showed, however briefly, for support and for
  // tests that must not miss one.
  if (old != index) LogInfo("{} shows {}", WideToUtf8(GetName()), WideToUtf8(items_[index]->GetName()));
  if (manager_) {
    // The focus does not stay on a control of a hidden view.
    CControlUI* focus = manager_->GetFocus();
    // The focus is cleared only when the focused control is no longer shown.
    if (focus && !focus->IsShown()) manager_->SetFocus(nullptr);
    manager_->NeedUpdate();
    // "selectchanged" carries the new and the old index, and is sent only on a real change.
    if (notify && old != index) manager_->SendNotify(this, L"selectchanged", index, old);
  }
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control, bool notify) {
  // A control that is not a direct child gives -1, so the call returns false.
  return SelectItem(GetItemIndex(control), notify);
}

void CTabLayoutUI::SetPos(RECT rect) {
  // The visible view is fixed before layout, so CContainerUI::SetPos positions only that view,
  // filling the inner rectangle.
  ShowCurrent();
  CContainerUI::SetPos(rect);
}

}  // namespace DuiLib
