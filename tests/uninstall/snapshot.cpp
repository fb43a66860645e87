#include "snapshot.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <iterator>

namespace uninstall {
namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

unsigned long long Fnv1a(const BYTE* data, DWORD size) {
  unsigned long long hash = 14695981039346656037ull;
  for (DWORD i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

void AddKey(HKEY root, const std::wstring& name, const std::wstring& subkey, REGSAM view, MachineSnapshot& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.empty() ? nullptr : subkey.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    return;
  const std::wstring path = Lower(name + L"\\" + subkey);
  out.insert(path + L"\\");
  std::vector<BYTE> data(1 << 16);
  std::vector<wchar_t> valueName(16384);
  for (DWORD i = 0;; ++i) {
    DWORD nameUnits = static_cast<DWORD>(valueName.size()), type = 0, size = static_cast<DWORD>(data.size());
    LSTATUS status = RegEnumValueW(key, i, valueName.data(), &nameUnits, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      data.resize(size);
      nameUnits = static_cast<DWORD>(valueName.size());
      status = RegEnumValueW(key, i, valueName.data(), &nameUnits, nullptr, &type, data.data(), &size);
    }
    if (status != ERROR_SUCCESS) break;
    out.insert(path + L"\\" + Lower(std::wstring(valueName.data(), nameUnits)) + L" = " + std::to_wstring(type) + L":" +
               std::to_wstring(size) + L":" + std::to_wstring(Fnv1a(data.data(), size)));
  }
  std::vector<std::wstring> children;
  for (DWORD i = 0;; ++i) {
    wchar_t child[256] = {};
    DWORD units = 256;
    if (RegEnumKeyExW(key, i, child, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.push_back(child);
  }
  RegCloseKey(key);
  for (const std::wstring& child : children)
    AddKey(root, name, subkey.empty() ? child : subkey + L"\\" + child, view, out);
}

void AddFolder(const std::wstring& folder, const std::wstring& skip, MachineSnapshot& out) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> folders;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (Lower(path) == skip) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out.insert(Lower(path) + L"\\");
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) folders.push_back(path);
    } else {
      out.insert(Lower(path));
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  for (const std::wstring& path : folders) AddFolder(path, skip, out);
}

}  // namespace

MachineSnapshot TakeSnapshot(const std::wstring& skipFolder) {
  MachineSnapshot snapshot;
  AddKey(HKEY_CURRENT_USER, L"HKCU", L"", 0, snapshot);
  AddKey(HKEY_LOCAL_MACHINE, L"HKLM", L"", 0, snapshot);
  AddKey(HKEY_LOCAL_MACHINE, L"HKLM64", L"Software", KEY_WOW64_64KEY, snapshot);
  AddFolder(L"C:", Lower(skipFolder), snapshot);
  return snapshot;
}

SnapshotDifference Compare(const MachineSnapshot& before, const MachineSnapshot& after) {
  SnapshotDifference difference;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(difference.added));
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(difference.removed));
  return difference;
}

}  // namespace uninstall
