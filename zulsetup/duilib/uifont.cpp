// The font list of a window and its GDI+ fonts at the window's scale.
#include <windows.h>

#include "duilib/uimanager.h"
#include "duilib/uimanagerimpl.h"
#include "duilib/uirender.h"
#include "qvbase/base/debugtrace.h"

namespace DuiLib {

// An unknown id falls back to the default font. The result is null only when neither font is
// listed.
const TFontUI* CPaintManagerUI::GetFontInfo(int id) const {
  auto found = fonts_.find(id);
  if (found == fonts_.end()) found = fonts_.find(defaultFont_);
  return found == fonts_.end() ? nullptr : &found->second;
}

void CPaintManagerUI::AddFont(int id, const TFontUI& font, bool isDefault) {
  fonts_[id] = font;
  // The first font added becomes the default while none is set.
  if (isDefault || defaultFont_ < 0) defaultFont_ = id;
  // Cached GDI+ fonts and measured sizes were made from the old font entries, so both caches are
  // dropped.
  impl_->fonts.clear();
  impl_->measured.clear();
}

std::wstring TextFaceUI(CPaintManagerUI& manager, int id, const std::wstring& text) {
  const TFontUI* info = manager.GetFontInfo(id);
  return manager.GetImpl().faces.Choose(info ? info->face : std::wstring(), text);
}

Gdiplus::Font* GetFontUI(CPaintManagerUI& manager, int id, const std::wstring& text) {
  const std::wstring face = TextFaceUI(manager, id, text);
  auto& cache = manager.GetImpl().fonts;
  // The key includes the chosen face because texts with one font id can be drawn with different
  // faces.
  const auto key = std::make_pair(id, face);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second.get();
  const TFontUI* info = manager.GetFontInfo(id);
  TFontUI fallback;
  // Without any font info, a default-built TFontUI supplies the style and size.
  if (!info) info = &fallback;
  INT style = Gdiplus::FontStyleRegular;
  if (info->bold) style |= Gdiplus::FontStyleBold;
  if (info->italic) style |= Gdiplus::FontStyleItalic;
  if (info->underline) style |= Gdiplus::FontStyleUnderline;
  // The listed size is scaled to the window's scale and used as pixels.
  const Gdiplus::REAL size = static_cast<Gdiplus::REAL>(manager.ScaleValue(info->size));
  std::unique_ptr<Gdiplus::Font> font;
  if (Gdiplus::FontFamily* family = manager.GetImpl().faces.Family(face))
    font.reset(new Gdiplus::Font(family, size, style, Gdiplus::UnitPixel));
  else  // no face at all that GDI+ can use: its own choice, if it has one
    font.reset(new Gdiplus::Font(CFaceChooser::GenericSansSerif(), size, style, Gdiplus::UnitPixel));
  // A failed font is not cached, so the next call tries again, and callers must handle null.
  if (font->GetLastStatus() != Gdiplus::Ok) {
    DebugTrace(L"font: \"%s\" at %d px cannot be made (GDI+ status %d).\r\n", face.c_str(),
               manager.ScaleValue(info->size), static_cast<int>(font->GetLastStatus()));
    return nullptr;
  }
  Gdiplus::Font* result = font.get();
  cache[key] = std::move(font);
  return result;
}

// AddFont clears this map, so entries hold only for the current font list.
std::map<std::pair<int, std::wstring>, SIZE>& MeasuredTexts(CPaintManagerUI& manager) {
  return manager.GetImpl().measured;
}

}  // namespace DuiLib
