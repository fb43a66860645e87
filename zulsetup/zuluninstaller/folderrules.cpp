#include "folderrules.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>

namespace {

std::wstring Normalized(const std::wstring& path) {
  wchar_t full[MAX_PATH] = {};
  const DWORD units = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  if (units == 0 || units >= MAX_PATH) return std::wstring();
  std::wstring text = full;
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// `ancestor` is `path` or one of its parent folders.
bool IsSameOrInside(const std::wstring& path, const std::wstring& ancestor) {
  if (ancestor.empty() || path.size() < ancestor.size()) return false;
  if (path.compare(0, ancestor.size(), ancestor) != 0) return false;
  return path.size() == ancestor.size() || path[ancestor.size()] == L'\\' || ancestor.back() == L'\\';
}

struct SystemFolder {
  int csidl;
  const wchar_t* name;
};

// Folders whose loss breaks the system or the user's account, and the folders that hold
// every program or every user's data.
const SystemFolder kSystemFolders[] = {
    {CSIDL_WINDOWS, L"the Windows folder"},
    {CSIDL_SYSTEM, L"the system folder"},
    {CSIDL_PROGRAM_FILES, L"Program Files"},
    {CSIDL_PROGRAM_FILESX86, L"Program Files (x86)"},
    {CSIDL_PROGRAM_FILES_COMMON, L"Common Files"},
    {CSIDL_COMMON_APPDATA, L"ProgramData"},
    {CSIDL_PROFILE, L"the user's profile"},
    {CSIDL_APPDATA, L"the user's roaming application data"},
    {CSIDL_LOCAL_APPDATA, L"the user's local application data"},
    {CSIDL_DESKTOPDIRECTORY, L"the desktop"},
    {CSIDL_PERSONAL, L"the user's documents"},
};

// A 32-bit program's CSIDL_PROGRAM_FILES is "Program Files (x86)": the 64-bit system's own
// folders are read from its registry view.
std::wstring NativeFolder(const wchar_t* value) {
  wchar_t path[MAX_PATH] = {};
  DWORD size = sizeof(path);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", value,
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, path, &size) != ERROR_SUCCESS)
    return std::wstring();
  return Normalized(path);
}

}  // namespace

std::wstring UnremovableFolderReason(const std::wstring& folder) {
  if (folder.empty()) return L"empty";
  if (PathIsRelativeW(folder.c_str())) return L"relative";
  const std::wstring path = Normalized(folder);
  if (path.empty()) return L"not a usable path";
  if (PathIsRootW(path.c_str()) || path.size() <= 3 || PathIsUNCServerShareW(path.c_str())) return L"a drive root";
  for (const SystemFolder& system : kSystemFolders) {
    wchar_t known[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, system.csidl, nullptr, SHGFP_TYPE_CURRENT, known))) continue;
    // The folder must not be the system folder itself or one that holds it.
    const std::wstring systemPath = Normalized(known);
    if (IsSameOrInside(systemPath, path)) return system.name;
    // Nothing of a product lives inside Windows itself.
    if (system.csidl == CSIDL_WINDOWS && IsSameOrInside(path, systemPath)) return L"inside the Windows folder";
  }
  for (const wchar_t* value : {L"ProgramFilesDir", L"CommonFilesDir"}) {
    if (IsSameOrInside(NativeFolder(value), path)) return L"the 64-bit Program Files";
  }
  return std::wstring();
}
