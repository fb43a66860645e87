// The font list of a window and its GDI+ fonts at the window's scale.
#include <windows.h>

#include "duilib/uimanager.h"
#include "duilib/uimanagerimpl.h"
#include "duilib/uirender.h"

namespace DuiLib {

const TFontUI* CPaintManagerUI::GetFontInfo(int id) const {
  auto found = fonts_.find(id);
  if (found == fonts_.end()) found = fonts_.find(defaultFont_);
  return found == fonts_.end() ? nullptr : &found->second;
}

void CPaintManagerUI::AddFont(int id, const TFontUI& font, bool isDefault) {
  fonts_[id] = font;
  if (isDefault || defaultFont_ < 0) defaultFont_ = id;
  impl_->fonts.clear();
  impl_->measured.clear();
}

Gdiplus::Font* GetFontUI(CPaintManagerUI& manager, int id) {
  auto& cache = manager.GetImpl().fonts;
  auto found = cache.find(id);
  if (found != cache.end()) return found->second.get();
  const TFontUI* info = manager.GetFontInfo(id);
  TFontUI fallback;
  if (!info) info = &fallback;
  INT style = Gdiplus::FontStyleRegular;
  if (info->bold) style |= Gdiplus::FontStyleBold;
  if (info->italic) style |= Gdiplus::FontStyleItalic;
  if (info->underline) style |= Gdiplus::FontStyleUnderline;
  const Gdiplus::REAL size = static_cast<Gdiplus::REAL>(manager.ScaleValue(info->size));
  // A missing family would draw nothing: fall back to the system's sans serif.
  auto& family = manager.GetImpl().families[info->face];
  if (!family && !info->face.empty()) family.reset(new Gdiplus::FontFamily(info->face.c_str()));
  std::unique_ptr<Gdiplus::Font> font;
  if (family && family->GetLastStatus() == Gdiplus::Ok)
    font.reset(new Gdiplus::Font(family.get(), size, style, Gdiplus::UnitPixel));
  else
    font.reset(new Gdiplus::Font(Gdiplus::FontFamily::GenericSansSerif(), size, style, Gdiplus::UnitPixel));
  if (font->GetLastStatus() != Gdiplus::Ok) return nullptr;
  Gdiplus::Font* result = font.get();
  cache[id] = std::move(font);
  return result;
}

std::map<std::pair<int, std::wstring>, SIZE>& MeasuredTexts(CPaintManagerUI& manager) {
  return manager.GetImpl().measured;
}

}  // namespace DuiLib
