// The drawn controls of a skinned window: a tree owned by its window's paint manager.
// Geometry attributes are logical (100 %) pixels; `GetPos` is in physical pixels of the
// window surface after layout at the window's scale.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "duilib/uihandles.h"

namespace DuiLib {

class CPaintManagerUI;
class CContainerUI;
struct CRenderContext;  // the painter's target (toolkit-internal)

// Input routed to one control by its window.
enum EventTypeUI {
  UIEVENT_MOUSEMOVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSELEAVE,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_KEYDOWN,
  UIEVENT_SETFOCUS,
  UIEVENT_KILLFOCUS,
  UIEVENT_SCROLLWHEEL,  // wParam's high word: the wheel delta
};

struct TEventUI {
  EventTypeUI Type;
  POINT ptMouse;    // window surface pixels
  WPARAM wParam;    // virtual key or character
  LPARAM lParam;
};

// Text alignment of "align"/"valign" as DT_* flags of the Win32 text API.
constexpr UINT kDefaultTextStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE;

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // The element name of the layout language: "Control", "Button", "Option", ...
  virtual const wchar_t* GetClass() const;

  const std::wstring& GetName() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }

  virtual std::wstring GetText() const { return text_; }
  virtual void SetText(const std::wstring& text);
  const std::wstring& GetToolTip() const { return tooltip_; }
  void SetToolTip(const std::wstring& text) { tooltip_ = text; }
  const std::wstring& GetUserData() const { return userdata_; }
  void SetUserData(const std::wstring& data) { userdata_ = data; }
  UINT_PTR GetTag() const { return tag_; }
  void SetTag(UINT_PTR tag) { tag_ = tag; }

  bool IsVisible() const { return visible_; }
  virtual void SetVisible(bool visible);
  // Visible itself and through every parent.
  bool IsShown() const;
  bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  bool IsFocused() const;
  void SetFocus();
  // Takes part in the Tab focus order ("TabSuppot").
  bool IsTabStop() const { return tabstop_; }
  virtual bool WantsFocus() const { return false; }

  // Appearance that code may change after load (the digit tiles of a progress view).
  void SetBkColor(DWORD argb);
  void SetBkImage(const std::wstring& descriptor);
  void SetBorderRound(SIZE radius);  // logical pixels
  void SetBorderColor(DWORD argb);
  void SetBorderSize(int size);
  void SetFont(int id);
  int GetFont() const { return font_; }
  void SetTextColor(DWORD argb);
  void SetTextStyle(UINT dtFlags);
  void SetTextPadding(RECT padding);
  void SetFixedWidth(int width);   // logical pixels; 0 = fill
  void SetFixedHeight(int height);
  int GetFixedWidth() const { return fixed_.cx; }
  int GetFixedHeight() const { return fixed_.cy; }
  void SetPadding(RECT padding);
  void SetFloat(bool floating);
  void SetFloatPos(RECT logical);

  // Any layout-language attribute with its text value; false when not known.
  virtual bool SetAttribute(const std::wstring& name, const std::wstring& value);
  // "name=\"v\" name2=\"v2\"" as in the layout language.
  void ApplyAttributeList(const std::wstring& list);

  // Per-control timer: "timer" notifications with wParam = id every elapseMs.
  bool SetTimer(UINT id, UINT elapseMs);
  void KillTimer(UINT id);

  RECT GetPos() const { return rect_; }
  CControlUI* GetParent() const { return parent_; }
  CPaintManagerUI* GetManager() const { return manager_; }
  void Invalidate();

  // ---- toolkit-internal from here (layout, paint, input) ----
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent);
  virtual SIZE EstimateSize(SIZE available);  // physical pixels
  virtual void SetPos(RECT rect);
  virtual void DoPaint(CRenderContext& context);
  virtual void DoEvent(TEventUI& event);
  // The deepest visible control under `point` (accepting mouse input when `enabledOnly`).
  virtual CControlUI* FindControlAt(POINT point);
  // Every control of this subtree in tree order, itself first.
  virtual void Collect(std::vector<CControlUI*>& out);
  // The image descriptors the control paints in its present state (a window decodes
  // those of its shown controls ahead of its first frame).
  virtual void CollectImages(std::vector<std::wstring>& out) const;
  // Runs the control's default action (press, check, select); false when it has none.
  virtual bool Activate();
  // Accessibility: role (ROLE_SYSTEM_*), name, default action, value. The name is what a
  // person reads: the text, else the tooltip.
  virtual DWORD GetAccRole() const;
  virtual std::wstring GetAccName() const;
  virtual std::wstring GetAccDefaultAction() const { return std::wstring(); }
  virtual std::wstring GetAccValue() const { return std::wstring(); }
  virtual bool IsChecked() const { return false; }
  // STATE_SYSTEM_* bits of the control's own kind (selected row, ...).
  virtual LONG GetAccState() const { return 0; }
  // The control's accessible child id: numbered on first use and never reused in the
  // process, so a client's id stays valid while the control lives, whatever is added.
  LONG GetAccId() const;

  bool IsFloat() const { return float_; }
  RECT GetFloatPos() const { return floatPos_; }
  RECT GetPadding() const { return padding_; }
  bool IsHot() const { return hot_; }
  bool IsPushed() const { return pushed_; }
  const std::wstring& GetCursor() const { return cursor_; }
  bool IsHorzCenter() const { return horzCenter_; }
  bool IsVertCenter() const { return vertCenter_; }

 protected:
  int Scale(int logical) const;
  RECT ScaleRect(RECT logical) const;
  void PaintBk(CRenderContext& context);
  void PaintImage(CRenderContext& context, const std::wstring& descriptor, RECT where);
  SIZE MeasureText(const std::wstring& text, int font);
  // The hot state follows the mouse (enabled controls only); true when `event` was
  // a mouse enter or leave.
  bool TrackHot(const TEventUI& event);
  // The image for the current state from a "stateimage" strip of `count` slices.
  void PaintStateImage(CRenderContext& context, int state);
  // The image of the control's state drawn over its background (none here).
  virtual const std::wstring& CurrentImage() const;

  CPaintManagerUI* manager_ = nullptr;
  CControlUI* parent_ = nullptr;
  std::wstring name_, text_, tooltip_, userdata_, cursor_;
  UINT_PTR tag_ = 0;
  bool visible_ = true, enabled_ = true, hot_ = false, pushed_ = false;
  bool tabstop_ = true, float_ = false, horzCenter_ = false, vertCenter_ = false;
  bool autoCalcWidth_ = false;
  RECT rect_ = {};
  RECT floatPos_ = {};
  RECT padding_ = {};
  RECT textPadding_ = {};
  SIZE fixed_ = {};
  SIZE round_ = {};
  DWORD bkColor_ = 0, borderColor_ = 0, textColor_ = 0, disabledTextColor_ = 0;
  int borderSize_ = 0;
  int font_ = -1, hotFont_ = -1;
  UINT textStyle_ = kDefaultTextStyle;
  std::wstring bkImage_, stateImage_, normalImage_, hotImage_, pushedImage_, focusedImage_,
      disabledImage_;
  int stateCount_ = 0;
  mutable LONG accId_ = 0;
};

class CContainerUI : public CControlUI {
 public:
  const wchar_t* GetClass() const override;

  // The container owns its children (Add takes them): Remove and RemoveAll delete them.
  bool Add(CControlUI* control);
  bool AddAt(CControlUI* control, int index);
  bool Remove(CControlUI* control);
  void RemoveAll();
  int GetCount() const { return static_cast<int>(items_.size()); }
  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(CControlUI* control) const;
  void SetInset(RECT inset);     // logical pixels
  void SetChildPadding(int padding);

  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  void SetPos(RECT rect) override;
  void DoPaint(CRenderContext& context) override;
  CControlUI* FindControlAt(POINT point) override;
  void Collect(std::vector<CControlUI*>& out) override;
  DWORD GetAccRole() const override;

 protected:
  RECT InnerRect() const;
  void PlaceFloat(CControlUI* child, RECT inner);
  // Lays the children out as a column or a row (floating ones at their own place).
  void ArrangeBox(bool vertical);
  std::vector<std::unique_ptr<CControlUI>> items_;
  RECT inset_ = {};
  int childPadding_ = 0;
  bool dpiInset_ = true;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override;
  void SetPos(RECT rect) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override;
  void SetPos(RECT rect) override;
};

// Shows one child at a time.
class CTabLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override;
  int GetCurSel() const { return current_; }
  // Shows item `index`; with `notify` a "selectchanged" notification follows.
  bool SelectItem(int index, bool notify = true);
  bool SelectItem(CControlUI* control, bool notify = true);
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetPos(RECT rect) override;

 private:
  void ShowCurrent();
  int current_ = 0;
};

class CLabelUI : public CControlUI {
 public:
  const wchar_t* GetClass() const override;
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  SIZE EstimateSize(SIZE available) override;
  void DoPaint(CRenderContext& context) override;
  DWORD GetAccRole() const override;

 protected:
  // In `color` when given, else in the control's own text colour.
  void PaintLabelText(CRenderContext& context, DWORD color = 0);
  DWORD outlineColor_ = 0;
};

class CButtonUI : public CLabelUI {
 public:
  const wchar_t* GetClass() const override;
  bool WantsFocus() const override { return true; }
  void DoEvent(TEventUI& event) override;
  void DoPaint(CRenderContext& context) override;
  bool Activate() override;
  DWORD GetAccRole() const override;
  std::wstring GetAccDefaultAction() const override;

 protected:
  const std::wstring& CurrentImage() const override;
};

// A check box, or a radio button when it has a "group".
class COptionUI : public CButtonUI {
 public:
  const wchar_t* GetClass() const override;
  bool IsSelected() const { return selected_; }
  // Changes the state; with `notify` a "selectchanged" notification follows.
  void Selected(bool selected, bool notify = true);
  const std::wstring& GetGroup() const { return group_; }
  void SetGroup(const std::wstring& group) { group_ = group; }
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoPaint(CRenderContext& context) override;
  bool Activate() override;
  DWORD GetAccRole() const override;
  std::wstring GetAccDefaultAction() const override;
  bool IsChecked() const override { return selected_; }

 protected:
  const std::wstring& CurrentImage() const override;

 private:
  bool selected_ = false;
  std::wstring group_;
  std::wstring selectedImage_, selectedHotImage_, selectedPushedImage_;
};

// Single-line text entry. While focused, the text is edited in a borderless system
// edit window owned by the skinned window and placed over the control (a child window
// is not drawn in a per-pixel-alpha window): input method, clipboard and selection come
// from the system.
class CRichEditUI : public CLabelUI {
 public:
  ~CRichEditUI() override;
  const wchar_t* GetClass() const override;
  std::wstring GetText() const override;
  void SetText(const std::wstring& text) override;
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool IsReadOnly() const { return readOnly_; }
  bool WantsFocus() const override { return !readOnly_; }
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(CRenderContext& context) override;
  void SetPos(RECT rect) override;
  void SetVisible(bool visible) override;
  void SetEnabled(bool enabled) override;
  DWORD GetAccRole() const override;
  // Named by its label (the tooltip): the text is the value, and a password is neither.
  std::wstring GetAccName() const override { return tooltip_; }
  std::wstring GetAccValue() const override { return password_ ? std::wstring() : GetText(); }
  LONG GetAccState() const override;
  // The edit window while the control has the focus (null otherwise).
  HWND GetEditWindow() const { return edit_.get(); }

 protected:
  const std::wstring& CurrentImage() const override;

 private:
  friend LRESULT CALLBACK RichEditHostProc(HWND, UINT, WPARAM, LPARAM);
  void OpenEditor();
  void CloseEditor();
  void PlaceEditor();
  // The edit window went with its owner: its text stays, its handle is not used again.
  void EditorGone();
  // Declared before the window, so that the font outlives it.
  UniqueGdiObject<HFONT> editFont_;
  UniqueWindow edit_;
  WNDPROC editProc_ = nullptr;
  bool readOnly_ = false, multiline_ = false, wantReturn_ = false, password_ = false;
  int limit_ = 0;
};

class CProgressUI : public CLabelUI {
 public:
  const wchar_t* GetClass() const override;
  int GetMinValue() const { return min_; }
  int GetMaxValue() const { return max_; }
  int GetValue() const { return value_; }
  void SetMinValue(int value);
  void SetMaxValue(int value);
  void SetValue(int value);
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoPaint(CRenderContext& context) override;
  DWORD GetAccRole() const override;
  std::wstring GetAccValue() const override;

 protected:
  const std::wstring& CurrentImage() const override;  // the bar's fill, when it has a done part

 private:
  int min_ = 0, max_ = 100, value_ = 0;
  bool horizontal_ = true;
  std::wstring foreImage_;
};

// Rows of selectable items, one selected at a time, scrolled when they do not fit.
// Up/Down/Home/End/PageUp/PageDown and the wheel move through them; "itemselect"
// (wParam = new index, lParam = old) follows a change, "itemactivate" (wParam = index)
// a double click or Enter. Rows are the list's children, usually ListLabelElement.
class CListUI : public CVerticalLayoutUI {
 public:
  const wchar_t* GetClass() const override;
  bool WantsFocus() const override { return true; }
  int GetCurSel() const { return current_; }
  // Selects row `index` (-1: none) and scrolls it into view.
  bool SelectItem(int index, bool notify = true);
  int GetScrollPos() const { return scroll_; }  // physical pixels
  void SetScrollPos(int pixels);
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetPos(RECT rect) override;
  void DoPaint(CRenderContext& context) override;
  void DoEvent(TEventUI& event) override;
  bool Activate() override;
  DWORD GetAccRole() const override;

  // Row look ("item..." attributes of the list); a row's own colours come first.
  DWORD GetItemBkColor(bool selected, bool hot) const;
  DWORD GetItemTextColor(bool selected) const;

 private:
  void MoveSelection(int to);
  int RowHeight(CControlUI* row) const;  // physical pixels
  int current_ = -1, scroll_ = 0, content_ = 0;
  int itemHeight_ = 24;
  DWORD itemBk_ = 0, itemHotBk_ = 0xFFEEF1FF, itemSelectedBk_ = 0xFFD9DEFF;
  DWORD itemText_ = 0xFF333333, itemSelectedText_ = 0xFF1F2AD6, scrollColor_ = 0x80808080;
};

// A text row of a list: selected by a click (or its default action).
class CListLabelElementUI : public CLabelUI {
 public:
  const wchar_t* GetClass() const override;
  bool IsSelected() const;
  void DoEvent(TEventUI& event) override;
  void DoPaint(CRenderContext& context) override;
  bool Activate() override;
  DWORD GetAccRole() const override;
  std::wstring GetAccDefaultAction() const override { return L"Select"; }
  LONG GetAccState() const override;

 protected:
  CListUI* GetList() const;
  int GetIndex() const;
};

// A popup menu's rows (the root of a menu layout): a list whose choice is made by a
// click, Enter or the default action.
class CMenuUI : public CListUI {
 public:
  const wchar_t* GetClass() const override;
  DWORD GetAccRole() const override;
};

// A row of a menu: the mouse over it selects it, a click on it chooses it.
class CMenuElementUI : public CListLabelElementUI {
 public:
  const wchar_t* GetClass() const override;
  void DoEvent(TEventUI& event) override;
  bool Activate() override;
  DWORD GetAccRole() const override;
  std::wstring GetAccDefaultAction() const override { return L"Execute"; }
};

}  // namespace DuiLib
