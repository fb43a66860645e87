/*
 * Loads a .lnk file through the shell link COM object and copies out its target, arguments,
 * working folder, description and icon. Scope guards release the interfaces and undo COM
 * initialisation on every return.
 */
#include "shelllink.h"

#include <windows.h>
#include <shlobj.h>

#include "qvbase/base/scopeguard.h"

namespace zultest {

ShellLinkContents ReadShellLink(const std::wstring& path) {
  ShellLinkContents contents;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // COM is uninitialised only when this call succeeded, S_FALSE included.
  ScopeGuard uninitialise([com] {
    if (SUCCEEDED(com)) CoUninitialize();
  });
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return contents;
  ScopeGuard releaseLink([link] { link->Release(); });
  IPersistFile* file = nullptr;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) return contents;
  ScopeGuard releaseFile([file] { file->Release(); });
  // Any failure up to here returns with found still false.
  if (FAILED(file->Load(path.c_str(), STGM_READ))) return contents;
  wchar_t text[INFOTIPSIZE] = {};
  link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
  contents.target = text;
  // The buffer is cleared before each getter, so one that writes nothing gives an empty string
  // rather than the previous field.
  text[0] = 0;
  link->GetArguments(text, INFOTIPSIZE);
  contents.arguments = text;
  text[0] = 0;
  link->GetWorkingDirectory(text, MAX_PATH);
  contents.folder = text;
  text[0] = 0;
  link->GetDescription(text, INFOTIPSIZE);
  contents.description = text;
  text[0] = 0;
  link->GetIconLocation(text, MAX_PATH, &contents.iconIndex);
  contents.icon = text;
  contents.found = true;
  return contents;
}

}  // namespace zultest
