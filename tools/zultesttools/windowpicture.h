// Pictures of windows for the documentation, as the screen shows them.
#pragma once

#include <windows.h>

#include <string>

namespace zultest {

// Saves the screen's pixels under `window` as a PNG file; false when it could not.
bool SaveWindowPicture(HWND window, const std::wstring& path);

// When the environment variable ZUL_DIALOG_PICTURES names a folder: waits until the view
// is painted, then saves `window` there as `<view>.png`. Nothing otherwise.
void TakeDocumentationPicture(HWND window, const wchar_t* view);

}  // namespace zultest
