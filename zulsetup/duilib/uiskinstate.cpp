// The process-wide state of the toolkit: the module instance, the skin source, GDI+ and
// the message loop.
#include <windows.h>

#include "duilib/skinsource.h"
#include "duilib/uimanager.h"
#include "duilib/uimanagerimpl.h"
#include "duilib/uirender.h"

namespace DuiLib {

namespace {

// Process-wide state, made on first use by Globals and shared by every window.
struct TGlobals {
  HINSTANCE instance = nullptr;
  std::unique_ptr<ISkinSource> skin;
  ULONG_PTR gdiplusToken = 0;
};

TGlobals& Globals() {
  static TGlobals globals;
  return globals;
}

}  // namespace

void StartGdiplus() {
  // Further calls do nothing once GDI+ runs. A failed start leaves the token 0, so a later call
  // tries again.
  if (Globals().gdiplusToken) return;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&Globals().gdiplusToken, &input, nullptr);
}

void CPaintManagerUI::SetInstance(HINSTANCE instance) { Globals().instance = instance; }
HINSTANCE CPaintManagerUI::GetInstance() {
  // Without a set instance, the handle of the process's executable is used.
  return Globals().instance ? Globals().instance : GetModuleHandleW(nullptr);
}

bool CPaintManagerUI::SetResourceZip(const void* data, unsigned int size, const wchar_t* password) {
  // A null password is passed as an empty one.
  ISkinSource* skin = OpenZipSkin(data, size, password ? password : L"");
  // Cached images come from the old source, so they are dropped. The old source is replaced even
  // when the new one fails, and skin reads then return false.
  FreeImages();
  Globals().skin.reset(skin);
  return skin != nullptr;
}

bool CPaintManagerUI::SetResourcePath(const std::wstring& folder) {
  ISkinSource* skin = OpenFolderSkin(folder);
  FreeImages();
  Globals().skin.reset(skin);
  return skin != nullptr;
}

bool CPaintManagerUI::LoadSkinFile(const std::wstring& path, std::vector<unsigned char>& bytes) {
  return Globals().skin && Globals().skin->Read(path, bytes);
}

bool CPaintManagerUI::HasSkinFile(const std::wstring& path) {
  return Globals().skin && Globals().skin->Exists(path);
}

int CPaintManagerUI::MessageLoop() {
  MSG msg = {};
  // GetMessageW returns 0 on WM_QUIT and -1 on error, and the loop stops on either.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // After WM_QUIT, wParam holds the exit code given to PostQuitMessage.
  return static_cast<int>(msg.wParam);
}

void CPaintManagerUI::Term() {
  // Images go before the skin source and GDI+ goes last. The token is reset so StartGdiplus can
  // start GDI+ again.
  FreeImages();
  Globals().skin.reset();
  if (Globals().gdiplusToken) Gdiplus::GdiplusShutdown(Globals().gdiplusToken);
  Globals().gdiplusToken = 0;
}

}  // namespace DuiLib
