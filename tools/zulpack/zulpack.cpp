// zulpack ENGINE OUTPUT [TYPE NAME FILE]...
// Writes an installer: the engine with each FILE stored as resource TYPE/NAME. A FILE
// of type _7Z is a regular 7z archive; it is stored with its first two bytes exchanged.
// A FILE of type ICON is an .ico file: all its sizes replace the engine's icon NAME.
#include <windows.h>

#include <cstdio>
#include <utility>

#include "resourcepack.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3 || (argc - 3) % 3 != 0) {
    fwprintf(stderr, L"usage: zulpack ENGINE OUTPUT [TYPE NAME FILE]...\n");
    return 2;
  }
  std::vector<PackedResource> resources;
  for (int i = 3; i < argc; i += 3) {
    PackedResource resource{argv[i], argv[i + 1], {}};
    if (!ReadWholeFile(argv[i + 2], resource.data)) {
      fwprintf(stderr, L"zulpack: cannot read %ls\n", argv[i + 2]);
      return 1;
    }
    resources.push_back(std::move(resource));
  }
  const std::wstring error = PackInstaller(argv[1], argv[2], std::move(resources));
  if (!error.empty()) {
    fwprintf(stderr, L"zulpack: %ls\n", error.c_str());
    return 1;
  }
  return 0;
}
