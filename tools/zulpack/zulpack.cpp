// zulpack build PRODUCT_FOLDER OUTPUT.exe [MANIFEST]
// zulpack check PRODUCT_FOLDER
// zulpack skin SKIN_FOLDER OUTPUT.zip
// zulpack ENGINE OUTPUT [TYPE NAME FILE]... [VERSION a.b.c.d]
// "build" makes a product's installer from its folder and manifest in one step
// (tools/zulpack/productbuild.h); MANIFEST is PRODUCT_FOLDER\zulpack.ini unless given.
// "check" reports what a product folder lacks before it is packed (tools/zulpack/productcheck.h):
// each problem as "file:line:column: what" on stderr; exit code 1 when any is not a warning.
// "skin" writes a skin folder zipped as "build" carries it (tools/zulpack/skinpack.h).
// The third form writes an installer: the engine with each FILE stored as resource
// TYPE/NAME. A FILE of type _7Z is a regular 7z archive; it is stored with its first two
// bytes exchanged, and its SHA-256 digest record beside it. A signed ENGINE is refused:
// sign last. VERSION sets the product version of the engine's version information.
// A FILE of type ICON is an .ico file: all its sizes replace the engine's icon NAME.
// A FILE of type LUA whose name ends in ".lua" is a source: it is stored compiled. A
// FILE of type ZIP that is a folder (a skin) is stored zipped. OUTPUT's folder is made
// when missing.
// Exit codes: see PackExit (tools/zulpack/productbuild.h).
#include <windows.h>

#include <cstdio>
#include <utility>

#include "luachunk.h"
#include "productbuild.h"
#include "productcheck.h"
#include "skinzip.h"
#include "resourcepack.h"
#include "versioninfo.h"

// The bytes stored for `path`: a skin folder zipped, a Lua source compiled, else the
// file as it is. Says what went wrong on stderr.
bool ResourceData(const wchar_t* type, const wchar_t* path, std::vector<char>& data) {
  const DWORD attributes = GetFileAttributesW(path);
  if (_wcsicmp(type, L"ZIP") == 0 && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    std::wstring error;
    if (ZipFolder(path, data, error)) return true;
    fwprintf(stderr, L"zulpack: %ls\n", error.c_str());
    return false;
  }
  if (!ReadWholeFile(path, data)) {
    fwprintf(stderr, L"zulpack: cannot read %ls\n", path);
    return false;
  }
  if (_wcsicmp(type, L"LUA") != 0 || !IsLuaSource(path)) return true;
  std::vector<char> chunk;
  std::string error;
  if (!CompileLuaChunk(path, data, chunk, error)) {
    fprintf(stderr, "zulpack: %s\n", error.c_str());
    return false;
  }
  data = std::move(chunk);
  return true;
}

int CheckFolder(const wchar_t* folder) {
  bool failed = false;
  for (const PackProblem& problem : CheckProductFolder(folder)) {
    fwprintf(stderr, L"zulpack: %ls\n", DescribeProblem(folder, problem).c_str());
    failed = failed || !problem.warning;
  }
  return failed ? kPackProductProblem : kPackDone;
}

int wmain(int argc, wchar_t** argv) {
  const wchar_t usage[] =
      L"usage: zulpack build PRODUCT_FOLDER OUTPUT.exe [MANIFEST]\n"
      L"       zulpack check PRODUCT_FOLDER\n"
      L"       zulpack skin SKIN_FOLDER OUTPUT.zip\n"
      L"       zulpack ENGINE OUTPUT [TYPE NAME FILE]... [VERSION a.b.c.d]\n";
  if (argc == 3 && wcscmp(argv[1], L"check") == 0) return CheckFolder(argv[2]);
  if (argc == 4 && wcscmp(argv[1], L"skin") == 0) return PackSkin(argv[2], argv[3]);
  if ((argc == 4 || argc == 5) && wcscmp(argv[1], L"build") == 0)
    return BuildProduct(argv[2], argv[3], argc == 5 ? argv[4] : std::wstring(argv[2]) + L"\\zulpack.ini");
  if (argc < 3 || wcscmp(argv[1], L"build") == 0) {
    fputws(usage, stderr);
    return kPackUsage;
  }
  std::vector<PackedResource> resources;
  for (int i = 3; i < argc; i += 3) {
    if (_wcsicmp(argv[i], L"VERSION") == 0 && i + 1 < argc) {
      PackedResource version{L"16", L"1", {}};  // RT_VERSION, VS_VERSION_INFO
      const std::wstring error = ProductVersionResource(argv[1], argv[i + 1], version.data);
      if (!error.empty()) {
        fwprintf(stderr, L"zulpack: %ls\n", error.c_str());
        return 1;
      }
      resources.push_back(std::move(version));
      i -= 1;  // two arguments, not three
      continue;
    }
    if (i + 2 >= argc) {
      fputws(usage, stderr);
      return kPackUsage;
    }
    PackedResource resource{argv[i], argv[i + 1], {}};
    // A payload is read in pieces while it is written, never whole.
    if (_wcsicmp(argv[i], L"_7Z") == 0)
      resource.file = argv[i + 2];
    else if (!ResourceData(argv[i], argv[i + 2], resource.data))
      return 1;
    resources.push_back(std::move(resource));
  }
  const std::wstring error = PackInstaller(argv[1], argv[2], std::move(resources));
  if (!error.empty()) {
    fwprintf(stderr, L"zulpack: %ls\n", error.c_str());
    return 1;
  }
  return 0;
}
