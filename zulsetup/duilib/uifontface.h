// Toolkit-internal: the choice of the face a text is drawn with.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace DuiLib {

// Text is always drawn, also where the skin's face is missing (a plain Wine prefix has no
// font in its Fonts folder, and GDI+ draws nothing with a family it does not find) or has
// no glyphs for the text (Latin faces and Chinese texts). The face is, in this order, the
// first that the system has and that has glyphs for every character of the text:
// the skin's face, the system's message font, an installed face (sans serif faces of
// variable pitch first). When none has them all, the one that lacks the fewest.
class CFaceChooser {
 public:
  // `messageFace`: the second choice; empty for the system's message font.
  explicit CFaceChooser(std::wstring messageFace = std::wstring());
  ~CFaceChooser();
  CFaceChooser(const CFaceChooser&) = delete;
  CFaceChooser& operator=(const CFaceChooser&) = delete;

  // The face to draw `text` with when the skin names `wanted`; empty when the system
  // has no face that GDI+ can draw with.
  std::wstring Choose(const std::wstring& wanted, const std::wstring& text);
  // The GDI+ family of `face`, looked up once; null when the system does not have it.
  Gdiplus::FontFamily* Family(const std::wstring& face);
  // GDI+'s own sans serif family (its lookup made one at a time with the others).
  static const Gdiplus::FontFamily* GenericSansSerif();
  // How many characters of `text` `face` has no glyph for (line breaks, marks of
  // direction and the like, and characters outside the basic plane are not counted).
  size_t Missing(const std::wstring& face, const std::wstring& text);
  // Looks up `faces` and the message font (families and glyphs) on a worker thread while
  // the window is made: each lookup walks the system's fonts. The other public calls
  // wait for it to end; lookups are made one at a time in the process.
  void LookUpAhead(std::vector<std::wstring> faces);

 private:
  // The lookups themselves, with the process's font lock held.
  Gdiplus::FontFamily* FindFamily(const std::wstring& face);
  size_t CountMissing(const std::wstring& face, const std::wstring& text);
  // Joins the look-ahead thread (the public calls are the painting thread's).
  void AwaitLookAhead();
  const std::wstring& MessageFace();
  const std::vector<std::wstring>& InstalledFaces();

  std::wstring messageFace_;
  bool messageFaceRead_ = false;
  std::vector<std::wstring> installed_;
  bool installedListed_ = false;
  // Finding a family by name walks the system's fonts: each is found once.
  std::map<std::wstring, std::unique_ptr<Gdiplus::FontFamily>> families_;
  std::map<std::wstring, std::vector<std::pair<WCHAR, WCHAR>>> glyphs_;  // ranges by face
  std::map<std::pair<std::wstring, std::wstring>, std::wstring> chosen_;  // by face and text
  std::set<std::pair<std::wstring, std::wstring>> traced_;  // fallbacks already traced
  std::thread ahead_;
};

}  // namespace DuiLib
