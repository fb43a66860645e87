// skinrender SKIN LAYOUT SCALE OUT.png
// Renders a layout of a skin (a ZIP archive or a folder) at a display scale in percent
// (100, 125, 150, 175, 200) into a PNG, without a window. Exit codes: 0 written,
// 1 the skin or layout does not load, 2 the picture cannot be written, 3 bad arguments.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "duilib/UIlib.h"

namespace {

bool LoadSkin(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return DuiLib::CPaintManagerUI::SetResourcePath(path);
  std::ifstream file(path.c_str(), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return !bytes.empty() &&
         DuiLib::CPaintManagerUI::SetResourceZip(bytes.data(), static_cast<unsigned>(bytes.size()), L"");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    fwprintf(stderr, L"usage: skinrender SKIN LAYOUT SCALE OUT.png\n");
    return 3;
  }
  const int scale = _wtoi(argv[3]);
  if (scale < 50 || scale > 400) return 3;
  int result = 0;
  {
    DuiLib::CPaintManagerUI manager;
    if (!LoadSkin(argv[1]) || !manager.LoadLayout(argv[2], nullptr)) {
      fwprintf(stderr, L"skinrender: %ls does not load from %ls\n", argv[2], argv[1]);
      result = 1;
    } else {
      manager.SetDPI(MulDiv(96, scale, 100));
      if (!manager.SaveToPng(argv[4])) {
        fwprintf(stderr, L"skinrender: cannot write %ls\n", argv[4]);
        result = 2;
      }
    }
  }
  DuiLib::CPaintManagerUI::Term();
  return result;
}
