// Lists and menu rows: selectable rows stacked in a scrolled column.
#include <oleacc.h>

#include <algorithm>

#include "duilib/uiaccessible.h"
#include "duilib/uimanager.h"
#include "duilib/uirender.h"

namespace DuiLib {

namespace {
// The thumb's width and the strip kept free on the right of the rows when they overflow; each use
// goes through Scale.
const int kScrollBarWidth = 6;  // logical pixels
const int kWheelRows = 3;       // rows a wheel notch scrolls
}  // namespace

const wchar_t* CListUI::GetClass() const { return L"List"; }

bool CListUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // _wtoi gives 0 for text that is not a number, so such a value leaves RowHeight with 0 for rows
  // that have no fixed height of their own.
  if (name == L"itemheight") itemHeight_ = _wtoi(value.c_str());
  else if (name == L"itembkcolor") itemBk_ = ParseColor(value);
  else if (name == L"itemhotbkcolor") itemHotBk_ = ParseColor(value);
  else if (name == L"itemselectedbkcolor") itemSelectedBk_ = ParseColor(value);
  else if (name == L"itemtextcolor") itemText_ = ParseColor(value);
  else if (name == L"itemselectedtextcolor") itemSelectedText_ = ParseColor(value);
  else if (name == L"scrollbarcolor") scrollColor_ = ParseColor(value);
  else return CVerticalLayoutUI::SetAttribute(name, value);
  return true;
}

DWORD CListUI::GetItemBkColor(bool selected, bool hot) const {
  return selected ? itemSelectedBk_ : hot ? itemHotBk_ : itemBk_;
}

DWORD CListUI::GetItemTextColor(bool selected) const { return selected ? itemSelectedText_ : itemText_; }

// A row's own fixed height wins; the list's itemHeight_ is used only when it is 0 or less. Both
// are logical and are scaled here.
int CListUI::RowHeight(CControlUI* row) const {
  return Scale(row->GetFixedHeight() > 0 ? row->GetFixedHeight() : itemHeight_);
}

// Rows take the full width (less the scroll bar when they do not fit) at their own
// or the list's row height, moved up by the scroll position.
void CListUI::SetPos(RECT rect) {
  // Two passes over the rows: the total height of the visible, non-floating rows must be known
  // before scroll_ can be clamped and before deciding whether room for the bar is needed.
  CControlUI::SetPos(rect);
  const RECT inner = InnerRect();
  content_ = 0;
  for (const auto& row : items_)
    if (row->IsVisible() && !row->IsFloat()) content_ += RowHeight(row.get());
  const int view = inner.bottom - inner.top;
  // Clamps to [0, content_ - view]; for example, with view 100 and content 250, scroll_ stays
  // within 0..150, and with content 80 the negative bound makes it 0.
  scroll_ = std::max(0, std::min(scroll_, content_ - view));
  const int bar = content_ > view ? Scale(kScrollBarWidth) : 0;
  // Rows above the view get positions above inner.top, so every row is placed even when it is off
  // view; floating rows are not moved by the scroll.
  int y = inner.top - scroll_;
  for (const auto& item : items_) {
    CControlUI* row = item.get();
    if (!row->IsVisible()) continue;
    if (row->IsFloat()) {
      PlaceFloat(row, inner);
      continue;
    }
    const int height = RowHeight(row);
    row->SetPos(RECT{inner.left, y, inner.right - bar, y + height});
    y += height;
  }
}

void CListUI::DoPaint(CRenderContext& context) {
  CContainerUI::DoPaint(context);
  const RECT inner = InnerRect();
  const int view = inner.bottom - inner.top;
  // Returning when the rows fit also ensures content_ - view is positive for the MulDiv below.
  if (content_ <= view || view <= 0) return;
  // The thumb: as long as the view is of the rows, where the view is among them.
  const int thumb = std::max(Scale(16), MulDiv(view, view, content_));
  // With view 100 and content 400, the thumb is 25 (if Scale(16) is smaller), its travel is 75,
  // and scroll_ 100 of a 300 maximum puts it 25 below inner.top.
  const int top = inner.top + MulDiv(view - thumb, scroll_, content_ - view);
  const RECT bar = {inner.right - Scale(kScrollBarWidth), top, inner.right, top + thumb};
  FillRoundRectDirect(context, bar, Scale(kScrollBarWidth) / 2, scrollColor_);
}

void CListUI::SetScrollPos(int pixels) {
  if (pixels == scroll_) return;
  // NeedUpdate marks the tree for layout, where SetPos clamps scroll_ to the content.
  scroll_ = std::max(0, pixels);  // the upper bound is applied at layout
  if (manager_) manager_->NeedUpdate();
}

bool CListUI::SelectItem(int index, bool notify) {
  // -1 is accepted and clears the selection.
  if (index < -1 || index >= GetCount()) return false;
  const int old = current_;
  current_ = index;
  if (CControlUI* row = GetItemAt(index)) {
    // Into view: rows were placed at the last layout.
    const RECT inner = InnerRect(), r = row->GetPos();
    if (r.top < inner.top) SetScrollPos(scroll_ - (inner.top - r.top));
    else if (r.bottom > inner.bottom) SetScrollPos(scroll_ + (r.bottom - inner.bottom));
  }
  Invalidate();
  // The repaint happens even when the index is unchanged; the accessibility event and the
  // "itemselect" notification (new index, old index) are sent only on a change.
  if (old == index || !manager_) return true;
  if (HWND window = manager_->GetPaintWindow())
    NotifyWinEvent(EVENT_OBJECT_SELECTION, window, OBJID_CLIENT, AccessibleChildId(*manager_, GetItemAt(index)));
  if (notify) manager_->SendNotify(this, L"itemselect", index, old);
  return true;
}

void CListUI::MoveSelection(int to) {
  // An empty list is ignored; otherwise the target is clamped to [0, count - 1].
  if (!GetCount()) return;
  SelectItem(std::max(0, std::min(to, GetCount() - 1)));
}

void CListUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    // The signed wheel delta is divided by WHEEL_DELTA with integer division, so one notch down
    // (-120) gives -1 and scrolls three rows further down; a partial delta scrolls nothing.
    const int notches = static_cast<short>(HIWORD(event.wParam)) / WHEEL_DELTA;
    SetScrollPos(scroll_ - notches * kWheelRows * Scale(itemHeight_));
    return;
  }
  if (event.Type != UIEVENT_KEYDOWN) return;
  const RECT inner = InnerRect();
  // The rows that fit in the view at the list's row height, at least 1; for example, a 250 view
  // with 24 rows gives 10. The inner max keeps the division away from zero.
  const int page = std::max(1, static_cast<int>(inner.bottom - inner.top) / std::max(1, Scale(itemHeight_)));
  switch (event.wParam) {
    // With no selection (-1), both Up and Down go to row 0; PageUp from -1 is clamped to 0 by
    // MoveSelection.
    case VK_UP: MoveSelection(current_ < 0 ? 0 : current_ - 1); break;
    case VK_DOWN: MoveSelection(current_ + 1); break;
    case VK_HOME: MoveSelection(0); break;
    case VK_END: MoveSelection(GetCount() - 1); break;
    case VK_PRIOR: MoveSelection(current_ - page); break;
    case VK_NEXT: MoveSelection(current_ + page); break;
    default: break;
  }
}

bool CListUI::Activate() {
  // Fails with no selection, so "itemactivate" always carries a valid index.
  if (!enabled_ || !IsShown() || !manager_ || current_ < 0) return false;
  manager_->SendNotify(this, L"itemactivate", current_);
  return true;
}

DWORD CListUI::GetAccRole() const { return ROLE_SYSTEM_LIST; }

const wchar_t* CListLabelElementUI::GetClass() const { return L"ListLabelElement"; }

// Null when the parent is not a list, which makes the row inert in DoEvent and unselected.
CListUI* CListLabelElementUI::GetList() const { return dynamic_cast<CListUI*>(parent_); }

int CListLabelElementUI::GetIndex() const {
  CListUI* list = GetList();
  return list ? list->GetItemIndex(const_cast<CListLabelElementUI*>(this)) : -1;
}

bool CListLabelElementUI::IsSelected() const {
  CListUI* list = GetList();
  return list && list->GetCurSel() == GetIndex();
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
  // Hot tracking gets the event first; when it takes the event, the list sees nothing.
  if (TrackHot(event)) return;
  CListUI* list = GetList();
  if (!list) return;
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
      list->SelectItem(GetIndex());
      break;
    case UIEVENT_DBLCLICK:
      list->SelectItem(GetIndex());
      list->Activate();
      break;
    case UIEVENT_KEYDOWN:
    // Keys and the wheel reach the list even when a row holds the focus.
    case UIEVENT_SCROLLWHEEL:
      list->DoEvent(event);
      break;
    default:
      break;
  }
}

void CListLabelElementUI::DoPaint(CRenderContext& context) {
  CListUI* list = GetList();
  const bool selected = IsSelected();
  // The list's row colour is drawn only when the row has no background alpha of its own and the
  // list's colour has non-zero alpha; the row's own background then paints over it.
  if (list && !(bkColor_ >> 24)) {
    const DWORD color = list->GetItemBkColor(selected, hot_);
    if (color >> 24) FillRoundRectDirect(context, rect_, 0, color);
  }
  PaintBk(context);
  // The list's text colour is used for a selected row or a row with no text colour; otherwise 0 is
  // passed.
  const DWORD text = list && (selected || !textColor_) ? list->GetItemTextColor(selected) : 0;
  PaintLabelText(context, text);
}

bool CListLabelElementUI::Activate() {
  CListUI* list = GetList();
  if (!list || !enabled_ || !IsShown()) return false;
  return list->SelectItem(GetIndex());
}

DWORD CListLabelElementUI::GetAccRole() const { return ROLE_SYSTEM_LISTITEM; }

LONG CListLabelElementUI::GetAccState() const {
  return STATE_SYSTEM_SELECTABLE | (IsSelected() ? STATE_SYSTEM_SELECTED : 0);
}

const wchar_t* CMenuUI::GetClass() const { return L"Menu"; }

DWORD CMenuUI::GetAccRole() const { return ROLE_SYSTEM_MENUPOPUP; }

const wchar_t* CMenuElementUI::GetClass() const { return L"MenuElement"; }

void CMenuElementUI::DoEvent(TEventUI& event) {
  CListUI* list = GetList();
  // Hovering over an enabled row selects it; the event then still goes to the base class.
  if (event.Type == UIEVENT_MOUSEENTER && list && enabled_) list->SelectItem(GetIndex());
  if (event.Type == UIEVENT_BUTTONUP) {
    // A release counts only inside the row, and it is not passed on to the base class.
    if (PtInRect(&rect_, event.ptMouse)) Activate();
    return;
  }
  CListLabelElementUI::DoEvent(event);
}

bool CMenuElementUI::Activate() {
  CListUI* list = GetList();
  // The list is dereferenced only after the row's Activate succeeds, which requires a list.
  return CListLabelElementUI::Activate() && list->Activate();
}

DWORD CMenuElementUI::GetAccRole() const { return ROLE_SYSTEM_MENUITEM; }

}  // namespace DuiLib
