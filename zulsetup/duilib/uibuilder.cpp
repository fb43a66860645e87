// The layout language: a "Window" element with its attributes, "Include" and "Font"
// elements, and one control tree, read with pugixml.
#include <algorithm>
#include <set>

#include "duilib/uimanager.h"
#include "duilib/skinsource.h"
#include "duilib/uirender.h"
#include "pugixml.hpp"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/textconv.h"

namespace DuiLib {

namespace {

// Include nesting limit. The top-level children are read at depth 0 and each Include reads its
// file one level deeper, so up to 8 nested include files are read. Include fails at depth 8, which
// also stops a file that includes itself, directly or through a cycle. Controls nested inside
// containers keep the same depth, so only includes count toward the limit.
const int kMaxIncludeDepth = 8;

std::wstring Wide(const char* text) { return Utf8ToWide(text); }

// Each unknown attribute of an element type is traced once per process.
void TraceUnknown(const std::wstring& element, const std::wstring& attribute) {
  // The set lives for the whole process, so the same element.attribute pair is traced only once,
  // however many layouts or windows are read; insert().second is true only the first time.
  static std::set<std::wstring> traced;
  if (traced.insert(element + L"." + attribute).second)
    DebugTrace(L"skin: attribute %s of %s unknown, ignored\r\n", attribute.c_str(), element.c_str());
}

// Attributes that layouts carry and that this toolkit accepts without effect, in one
// place: an unknown attribute is traced, these are not. `element` null: every control.
struct TIgnoredAttribute {
  const wchar_t* element;
  const wchar_t* name;
};
// An entry with an element name matches only a lookup made with that name. An entry with a null
// element matches only a null lookup, which is what MakeControl and ClassifyLayoutName pass for
// controls.
const TIgnoredAttribute kIgnoredAttributes[] = {
    // The windows have no resize border: nothing is sized, or bounded, by dragging.
    {L"Window", L"sizebox"}, {L"Window", L"sizeboxinset"}, {L"Window", L"maxinfo"},
    // Text is always drawn with GDI+.
    {L"Window", L"gdiplustext"},
    // Tab moves through the toolkit's own focus order; a lost focus sends no button-up.
    {L"Window", L"normaltab"}, {L"Window", L"KillFocusSendButtonUp"},
    // Each window makes its own fonts: none is shared between windows.
    {L"Font", L"shared"},
    // A control takes its fixed size or its share of the container, without bounds.
    {nullptr, L"minwidth"}, {nullptr, L"minheight"}, {nullptr, L"maxwidth"}, {nullptr, L"maxheight"},
};

bool IsIgnoredAttribute(const wchar_t* element, const std::wstring& name) {
  for (const TIgnoredAttribute& ignored : kIgnoredAttributes) {
    // Because of this rule, "minwidth" on a Window is not ignored; it reaches
    // ApplyWindowAttribute, is refused there and is traced.
    const bool sameElement = ignored.element ? element && wcscmp(ignored.element, element) == 0
                                             : !element;
    if (sameElement && name == ignored.name) return true;
  }
  return false;
}

// The caller owns the new control. Several spellings share one class (Label/Text, Option/CheckBox,
// RichEdit/Edit). Null means the type is not built in; MakeControl then asks the callback for it.
CControlUI* NewControl(const std::wstring& type) {
  if (type == L"Control") return new CControlUI;
  if (type == L"Container") return new CContainerUI;
  if (type == L"VerticalLayout") return new CVerticalLayoutUI;
  if (type == L"HorizontalLayout") return new CHorizontalLayoutUI;
  if (type == L"TabLayout") return new CTabLayoutUI;
  if (type == L"Label" || type == L"Text") return new CLabelUI;
  if (type == L"Button") return new CButtonUI;
  if (type == L"Option" || type == L"CheckBox") return new COptionUI;
  if (type == L"RichEdit" || type == L"Edit") return new CRichEditUI;
  if (type == L"Progress") return new CProgressUI;
  if (type == L"List") return new CListUI;
  if (type == L"ListLabelElement") return new CListLabelElementUI;
  if (type == L"Menu") return new CMenuUI;
  if (type == L"MenuElement") return new CMenuElementUI;
  return nullptr;
}

// A Font element's attribute; false for one the toolkit does not read.
bool ApplyFontAttribute(const std::wstring& name, const std::wstring& value, TFontUI& font, int& id,
                        bool& isDefault) {
  // _wtoi yields 0 for text that is not a number, so a non-numeric id still counts as id 0. The id
  // stays at -1, and ReadFont drops the font, only when there is no id attribute at all.
  if (name == L"id") id = _wtoi(value.c_str());
  else if (name == L"name") font.face = value;
  else if (name == L"size") font.size = _wtoi(value.c_str());
  else if (name == L"bold") font.bold = ParseBool(value);
  else if (name == L"underline") font.underline = ParseBool(value);
  else if (name == L"italic") font.italic = ParseBool(value);
  else if (name == L"default") isDefault = ParseBool(value);
  else return false;
  return true;
}

// texts_ is the callback seen as an IQueryControlText. It is null when the callback is null or
// does not implement that interface, and text replacement is then skipped.
class CBuilder {
 public:
  CBuilder(CPaintManagerUI& manager, IDialogBuilderCallback* callback)
      : manager_(manager), callback_(callback), texts_(dynamic_cast<IQueryControlText*>(callback)) {}

  // The root of the control tree, or null (traced) when the layout is unusable.
  std::unique_ptr<CControlUI> Build(const std::string& xml, const std::wstring& source) {
    // The document owns every node, so it must outlive all reading below, which is done within
    // this call.
    pugi::xml_document document;
    if (!Parse(document, xml, source)) return nullptr;
    pugi::xml_node window = document.document_element();
    if (wcscmp(Wide(window.name()).c_str(), L"Window") != 0) {
      DebugTrace(L"skin: %s: the root element is not Window\r\n", source.c_str());
      return nullptr;
    }
    // Window attributes go straight into the manager before any control is built. Names it refuses
    // and that are not ignored are traced, never fatal.
    for (pugi::xml_attribute a : window.attributes()) {
      const std::wstring name = Wide(a.name());
      if (!IsIgnoredAttribute(L"Window", name) && !manager_.ApplyWindowAttribute(name, Wide(a.value())))
        TraceUnknown(L"Window", name);
    }
    std::unique_ptr<CControlUI> root;
    // root is filled by the first top-level control, including one that comes from an included
    // file. A failed Include makes the whole build fail.
    if (!ReadChildren(window, nullptr, root, 0)) return nullptr;
    // An empty tree still returns null, so LoadLayoutText fails and keeps whatever tree the
    // manager had.
    if (!root) DebugTrace(L"skin: %s has no controls\r\n", source.c_str());
    return root;
  }

 private:
  static bool Parse(pugi::xml_document& document, const std::string& xml, const std::wstring& source) {
    const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
    if (parsed) return true;
    // The trace turns pugixml's byte offset into a line and column so the fault can be found in
    // the layout file.
    const TTextPlace place = TextPlaceOf(xml, parsed.offset);
    DebugTrace(L"skin: %s:%d:%d: not well-formed XML (byte %d): %s\r\n", source.c_str(), place.line,
               place.column, static_cast<int>(parsed.offset), Wide(parsed.description()).c_str());
    return false;
  }

  // Children of a Window element (or of an included file's root).
  bool ReadChildren(pugi::xml_node parent, CContainerUI* container, std::unique_ptr<CControlUI>& root, int depth) {
    // container is null only at the top level; controls are then taken as the root instead of
    // being added to a container.
    for (pugi::xml_node node : parent.children()) {
      // Text, comments and processing instructions are skipped; only elements matter.
      if (node.type() != pugi::node_element) continue;
      const std::wstring type = Wide(node.name());
      if (type == L"Include") {
        if (!Include(Wide(node.attribute("source").value()), container, root, depth)) return false;
      } else if (type == L"Font") {
        // Fonts may also sit inside containers, because MakeControl reads container children
        // through this same method. They are registered with the manager in document order as they
        // are met.
        ReadFont(node);
      } else if (std::unique_ptr<CControlUI> control = MakeControl(node, depth)) {
        if (container) {
          // The container takes ownership through the raw pointer and wraps it in its own
          // unique_ptr.
          container->Add(control.release());
        } else if (!root) {
          root = std::move(control);
          // The root gets this manager with no parent; a container's SetManager passes the manager
          // on to the children already added.
          root->SetManager(&manager_, nullptr);
        } else {
          // The extra control is destroyed when its unique_ptr leaves scope.
          DebugTrace(L"skin: a second root control (%s) is ignored\r\n", type.c_str());
        }
      }
    }
    return true;
  }

  // Both a missing file and a depth past the limit are reported as "not found". The included
  // file's root element name is not checked: its children are read as if they stood in place of
  // the Include element.
  bool Include(const std::wstring& file, CContainerUI* container, std::unique_ptr<CControlUI>& root, int depth) {
    std::vector<unsigned char> bytes;
    if (depth >= kMaxIncludeDepth || !CPaintManagerUI::LoadSkinFile(file, bytes)) {
      DebugTrace(L"skin: include %s not found\r\n", file.c_str());
      return false;
    }
    pugi::xml_document document;
    if (!Parse(document, std::string(bytes.begin(), bytes.end()), file)) return false;
    // The included root's children land in the same container, or compete for the same root.
    return ReadChildren(document.document_element(), container, root, depth + 1);
  }

  void ReadFont(pugi::xml_node node) {
    TFontUI font;
    // -1 marks "no id seen"; the other font fields keep TFontUI's defaults when their attribute is
    // absent.
    int id = -1;
    bool isDefault = false;
    for (pugi::xml_attribute a : node.attributes()) {
      const std::wstring name = Wide(a.name()), value = Wide(a.value());
      if (!ApplyFontAttribute(name, value, font, id, isDefault) && !IsIgnoredAttribute(L"Font", name))
        TraceUnknown(L"Font", name);
    }
    if (id < 0) {
      DebugTrace(L"skin: a Font without id is ignored\r\n");
      return;
    }
    manager_.AddFont(id, font, isDefault);
  }

  std::unique_ptr<CControlUI> MakeControl(pugi::xml_node node, int depth) {
    const std::wstring type = Wide(node.name());
    // Built-in types are tried first, so the callback cannot replace a built-in type name.
    std::unique_ptr<CControlUI> control(NewControl(type));
    if (!control && callback_) control.reset(callback_->CreateControl(type));
    if (!control) {
      DebugTrace(L"skin: unknown control type %s is left out\r\n", type.c_str());
      return nullptr;
    }
    for (pugi::xml_attribute a : node.attributes()) {
      const std::wstring name = Wide(a.name());
      std::wstring value = Wide(a.value());
      if (name == L"text" && texts_) {
        const std::wstring replaced = texts_->QueryControlText(value, type);
        // An empty answer keeps the text written in the layout.
        if (!replaced.empty()) value = replaced;
      }
      // Control attributes are checked only against the control-wide ignore entries; names scoped
      // to Window or Font are traced when the control refuses them.
      if (!IsIgnoredAttribute(nullptr, name) && !control->SetAttribute(name, value)) TraceUnknown(type, name);
    }
    // Only containers read their child elements; children of any other control are neither built
    // nor traced.
    if (auto* container = dynamic_cast<CContainerUI*>(control.get())) {
      std::unique_ptr<CControlUI> unused;
      // root stays untouched because container is non-null. The result is dropped, so a failed
      // Include inside a control only skips that container's later children and does not fail the
      // build.
      ReadChildren(node, container, unused, depth);
    }
    return control;
  }

  CPaintManagerUI& manager_;
  IDialogBuilderCallback* callback_;
  IQueryControlText* texts_;
};

}  // namespace

// Returns false for a name it does not know, which Build traces and ClassifyLayoutName reports as
// unknown.
bool CPaintManagerUI::ApplyWindowAttribute(const std::wstring& name, const std::wstring& value) {
  TWindowAttributes& w = attributes_;
  if (name == L"size") w.size = ParseSize(value);
  else if (name == L"mininfo") w.minInfo = ParseSize(value);
  else if (name == L"caption") w.caption = ParseRect(value);
  else if (name == L"bktrans") w.bkTrans = ParseBool(value);
  else if (name == L"showshadow") w.showShadow = ParseBool(value);
  else if (name == L"shadowsize") w.shadowSize = _wtoi(value.c_str());
  else if (name == L"shadowcolor") w.shadowColor = ParseColor(value);
  else if (name == L"autodpi") w.autoDpi = ParseBool(value);
  else if (name == L"textrenderinghint") w.textRenderingHint = std::min(5, std::max(0, _wtoi(value.c_str())));
  else if (name == L"outlinetext") w.outlineText = ParseBool(value);
  else if (name == L"tooltipbkcolor") w.tooltipBkColor = ParseColor(value);
  else if (name == L"tooltiptextcolor") w.tooltipTextColor = ParseColor(value);
  else return false;
  return true;
}

bool CPaintManagerUI::LoadLayout(const std::wstring& skinFile, IDialogBuilderCallback* callback) {
  std::vector<unsigned char> bytes;
  if (!LoadSkinFile(skinFile, bytes)) {
    DebugTrace(L"skin: layout %s not found\r\n", skinFile.c_str());
    return false;
  }
  return LoadLayoutText(std::string(bytes.begin(), bytes.end()), callback, skinFile);
}

bool CPaintManagerUI::LoadLayoutText(const std::string& xml, IDialogBuilderCallback* callback,
                                     const std::wstring& source) {
  CBuilder builder(*this, callback);
  // On failure the previous root_ and its tree stay as they were.
  std::unique_ptr<CControlUI> root = builder.Build(xml, source);
  if (!root) return false;
  // Move-assigning replaces, and so destroys, any tree from an earlier layout.
  root_ = std::move(root);
  root_->SetManager(this, nullptr);
  // Only when the layout leaves a side at 0 does each axis take the larger of the layout size and
  // the root's fixed size. For example, size "0,300" with a root fixed at 400x200 gives 400x300;
  // when both sides are non-zero, the root's size is not used.
  if (!attributes_.size.cx || !attributes_.size.cy) {
    attributes_.size.cx = std::max<LONG>(attributes_.size.cx, root_->GetFixedWidth());
    attributes_.size.cy = std::max<LONG>(attributes_.size.cy, root_->GetFixedHeight());
  }
  NeedUpdate();
  return true;
}

// Tells whether an element's attribute would be read, by applying it to throwaway objects: a
// temporary manager, a local font, or a new control. Only built-in control types are known here,
// since the callback is not consulted.
LayoutName ClassifyLayoutName(const std::wstring& element, const std::wstring& attribute,
                              const std::wstring& value) {
  bool read = false;
  if (element == L"Window") {
    read = CPaintManagerUI().ApplyWindowAttribute(attribute, value);
  } else if (element == L"Include") {
    read = attribute == L"source";
  } else if (element == L"Font") {
    TFontUI font;
    int id = -1;
    bool isDefault = false;
    read = ApplyFontAttribute(attribute, value, font, id, isDefault);
  } else {
    // A control alone, in no window: its attributes only set its fields.
    const std::unique_ptr<CControlUI> control(NewControl(element));
    if (!control) return LayoutName::kUnknownElement;
    read = control->SetAttribute(attribute, value);
  }
  // Include and every control type are checked against the control-wide ignore entries, so
  // "minwidth" on an Include counts as read.
  const bool scoped = element == L"Window" || element == L"Font";
  if (!read) read = IsIgnoredAttribute(scoped ? element.c_str() : nullptr, attribute);
  return read ? LayoutName::kRead : LayoutName::kUnknownAttribute;
}

}  // namespace DuiLib
