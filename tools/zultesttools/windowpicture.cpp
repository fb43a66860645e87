/*
 * Pictures a window by copying the screen pixels inside its rectangle into a bitmap and saving
 * that through the GDI+ PNG encoder. The documentation helper does this only when
 * ZUL_DIALOG_PICTURES is set. Other windows covering the target appear in the picture too.
 */
#include "windowpicture.h"

#include <gdiplus.h>

#include <vector>

#include "qvbase/base/scopeguard.h"

namespace zultest {
namespace {

bool PngEncoder(CLSID* clsid) {
  UINT count = 0, bytes = 0;
  // The byte size is asked for first, because the codec records point at strings stored in the
  // same buffer.
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  std::vector<char> buffer(bytes);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(encoders[i].MimeType, L"image/png") == 0) {
      *clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

bool SaveWindowPicture(HWND window, const std::wstring& path) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
  // Declared before the bitmap objects, so GDI+ shuts down last, after `picture` and the GDI
  // handles are gone.
  ScopeGuard shutdown([token] { Gdiplus::GdiplusShutdown(token); });
  RECT rect;
  if (!GetWindowRect(window, &rect)) return false;
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  ScopeGuard releaseScreen([screen] { ReleaseDC(nullptr, screen); });
  HDC memory = CreateCompatibleDC(screen);
  ScopeGuard deleteMemory([memory] { DeleteDC(memory); });
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  ScopeGuard deleteBitmap([bitmap] { DeleteObject(bitmap); });
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  // The bitmap is taken out of the memory DC before GDI+ reads it.
  SelectObject(memory, old);
  Gdiplus::Bitmap picture(bitmap, nullptr);
  CLSID png;
  return PngEncoder(&png) && picture.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

void TakeDocumentationPicture(HWND window, const wchar_t* view) {
  wchar_t folder[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"ZUL_DIALOG_PICTURES", folder, MAX_PATH)) return;
  // A fixed pause with no check that painting has actually finished.
  Sleep(800);  // the view painted
  SaveWindowPicture(window, std::wstring(folder) + L"\\" + view + L".png");
}

}  // namespace zultest
