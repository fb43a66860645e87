// Shared by the toolkit's tests: the test skin, a recording window and message pumping.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "duilib/UIlib.h"

namespace duitest {

std::vector<unsigned char> ReadBytes(const std::wstring& path);
bool UseZipSkin();
bool UseFolderSkin();

// Pumps this thread's messages until `done` or `timeoutMs`; returns done().
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
void PumpFor(DWORD ms);
// Runs `work` on a thread of its own (a separate client, as a screen reader or a
// driver process is) while this thread serves the window.
void FromOtherThread(const std::function<void()>& work);

// The test skin's window; records notifications as "type name".
class CRecordingWindow : public DuiLib::WindowImplBase {
 public:
  std::vector<std::wstring> events;
  int closeRequests = 0;
  bool initialised = false;
  std::wstring skinFile = L"Layout/Layout.xml";

  DuiLib::CPaintManagerUI& Manager() { return m_pm; }
  HWND Open();  // created, shown and painted; null when the skin does not build
  void ClickControl(const std::wstring& name);  // posted mouse messages at its centre
  template <typename T>
  T* Find(const std::wstring& name) {
    return m_pm.FindControlAs<T>(name);
  }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"DuiLibTestWindow"; }
  std::wstring GetSkinFile() override { return skinFile; }
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
};

// 32-bit pixel (0xAARRGGBB, premultiplied) of a rendered surface.
DWORD PixelAt(HBITMAP surface, int x, int y);

}  // namespace duitest
