#include "hostregistry.h"

#include <cwchar>

#include "hostfunction.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "utility/zultransaction/installtransaction.h"

namespace {

// Keys are opened in the process's default view (the 32-bit one for this program),
// with read and write access even for reading.
constexpr REGSAM kKeyAccess = KEY_READ | KEY_WRITE;
static_assert(kKeyAccess == 0x2001F, "registry access mask");

constexpr DWORD kKeyNameUnits = 256;

HKEY OpenKey(HKEY parent, const std::wstring& subkey) {
  HKEY key = nullptr;
  return RegOpenKeyExW(parent, subkey.c_str(), 0, kKeyAccess, &key) == ERROR_SUCCESS ? key : nullptr;
}

// The value as a Lua string (REG_SZ, REG_EXPAND_SZ unexpanded) or number (REG_DWORD);
// nil for a missing value or any other type.
void PushValue(lua_State* L, HKEY key, const std::wstring& name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      // One spare unit: stored text need not end in a NUL.
      std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
      DWORD bytes = size;
      if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&text[0]),
                           &bytes) == ERROR_SUCCESS) {
        PushText(L, text.c_str());
        return;
      }
    } else if (type == REG_DWORD) {
      DWORD value = 0;
      DWORD bytes = sizeof value;
      if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                           &bytes) == ERROR_SUCCESS) {
        lua_pushunsigned(L, value);
        return;
      }
    }
  }
  lua_pushnil(L);
}

std::vector<BYTE> TextBytes(const std::wstring& text) {
  const BYTE* first = reinterpret_cast<const BYTE*>(text.c_str());
  return std::vector<BYTE>(first, first + (text.size() + 1) * sizeof(wchar_t));
}

// Environment references expanded in full: registry data is not a path, so it is not
// cut at the path limit. Text without references is kept as it is, at any length (the
// system's expansion stops at 32K units).
std::wstring ExpandedText(const std::wstring& text) {
  if (text.find(L'%') == std::wstring::npos) return text;
  std::wstring expanded(text.size() + 1, L'\0');
  for (;;) {
    const DWORD units = ExpandEnvironmentStringsW(text.c_str(), &expanded[0],
                                                  static_cast<DWORD>(expanded.size()));
    if (units == 0) return std::wstring();
    if (units <= expanded.size()) return expanded.c_str();
    expanded.assign(units, L'\0');
  }
}

std::vector<BYTE> ExpandedTextData(lua_State* L, int index) { return TextBytes(ExpandedText(ArgText(L, index))); }
std::vector<BYTE> TextData(lua_State* L, int index) { return TextBytes(ArgText(L, index)); }
std::vector<BYTE> BinaryData(lua_State* L, int index) { return HexToBytes(ArgText(L, index)); }
std::vector<BYTE> DwordData(lua_State* L, int index) {
  const DWORD value = lua_tounsigned(L, index);
  const BYTE* first = reinterpret_cast<const BYTE*>(&value);
  return std::vector<BYTE>(first, first + sizeof value);
}

struct DataType {
  const wchar_t* name;
  DWORD type;
  std::vector<BYTE> (*read)(lua_State* L, int index);
};

const DataType kDataTypes[] = {
    {L"REG_SZ", REG_SZ, ExpandedTextData},
    {L"REG_EXPAND_SZ", REG_EXPAND_SZ, TextData},
    {L"REG_DWORD", REG_DWORD, DwordData},
    {L"REG_BINARY", REG_BINARY, BinaryData},
};

// Writes the data at `dataIndex` as `datatype`; an unknown datatype writes nothing.
bool WriteValue(lua_State* L, HKEY key, const std::wstring& name, const std::wstring& datatype,
                int dataIndex) {
  for (const DataType& candidate : kDataTypes) {
    if (datatype != candidate.name) continue;
    const std::vector<BYTE> data = candidate.read(L, dataIndex);
    const LONG status =
        Sys().regSetValueEx(key, name.c_str(), 0, candidate.type, data.data(), static_cast<DWORD>(data.size()));
    if (status != ERROR_SUCCESS) DebugTrace(L"SetValue %.200s failed, errcode: %ld\r\n", name.c_str(), status);
    return status == ERROR_SUCCESS;
  }
  DebugTrace(L"SetValue %.200s failed, unknown datatype %s\r\n", name.c_str(), datatype.c_str());
  return false;
}

bool ValueMissing(HKEY key, const std::wstring& name) {
  return RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
}

// An unknown root fails; a key or value that is not there counts as deleted.
bool DeleteValue(const std::wstring& rootName, const std::wstring& subkey, const std::wstring& name) {
  const HKEY root = RootKeyFromName(rootName);
  if (!root) {
    DebugTrace(L"OpenKey %s failed, errcode: %ld\r\n", rootName.c_str(), static_cast<long>(ERROR_INVALID_HANDLE));
    return false;
  }
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExW(root, subkey.c_str(), 0, kKeyAccess, &key);
  if (opened == ERROR_FILE_NOT_FOUND) return true;
  if (opened != ERROR_SUCCESS) {
    DebugTrace(L"OpenKey %.200s failed, errcode: %ld\r\n", subkey.c_str(), opened);
    return false;
  }
  ScopeGuard close([key] { RegCloseKey(key); });
  if (!CInstallTransaction::Instance().BeforeSetValue(rootName, subkey, name)) return false;
  const LONG status = Sys().regDeleteValue(key, name.c_str());
  DebugTrace(L"Delete Value %s, %s, %s", rootName.c_str(), subkey.c_str(), name.c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return true;
  DebugTrace(L"DeleteValue %.200s failed, errcode: %ld\r\n", name.c_str(), status);
  return false;
}

// Depth first: the subkeys go before the key itself. A subkey that cannot be deleted is
// stepped over, so the walk ends.
bool DeleteKeyTree(HKEY parent, const std::wstring& subkey) {
  if (HKEY key = OpenKey(parent, subkey)) {
    ScopeGuard close([key] { RegCloseKey(key); });
    wchar_t child[kKeyNameUnits];
    DWORD index = 0;
    for (DWORD units = kKeyNameUnits;
         RegEnumKeyExW(key, index, child, &units, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         units = kKeyNameUnits) {
      if (!DeleteKeyTree(key, child)) ++index;
    }
  }
  const LONG status = Sys().regDeleteKeyEx(parent, subkey.c_str(), 0, 0);
  if (status != ERROR_SUCCESS) {
    DebugTrace(L"DeleteSubKey %s failed, errcode: %ld", subkey.c_str(), status);
    return false;
  }
  return true;
}

// True when the key is gone: deleted, or not there in the first place.
bool DeleteKey(const std::wstring& rootName, const std::wstring& subkey) {
  HKEY root = nullptr;
  const LONG status = RegOpenKeyExW(RootKeyFromName(rootName), nullptr, 0, kKeyAccess, &root);
  if (status != ERROR_SUCCESS) {
    DebugTrace(L"OpenKey %s failed, errcode: %ld\r\n", rootName.c_str(), status);
    return false;
  }
  ScopeGuard close([root] { RegCloseKey(root); });
  // An empty subkey names the root itself: never empty a whole hive.
  if (subkey.find_first_not_of(L'\\') == std::wstring::npos) {
    DebugTrace(L"DeleteSubKey %s failed, errcode: %ld", subkey.c_str(), static_cast<long>(ERROR_INVALID_PARAMETER));
    return false;
  }
  HKEY probe = nullptr;
  const LONG opened = RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &probe);
  if (opened == ERROR_FILE_NOT_FOUND) {
    // The trace says what was asked, as for any other key that cannot be deleted.
    DebugTrace(L"DeleteSubKey %s failed, errcode: %ld", subkey.c_str(), opened);
    return true;
  }
  if (probe) RegCloseKey(probe);
  if (!CInstallTransaction::Instance().BeforeDeleteKey(rootName, subkey)) return false;
  return DeleteKeyTree(root, subkey);
}

}  // namespace

HKEY RootKeyFromName(const std::wstring& name) { return RegistryRootFromName(name); }

std::vector<BYTE> HexToBytes(const std::wstring& text) {
  std::vector<BYTE> bytes;
  bytes.reserve((text.size() + 1) / 2);
  // Kept between positions: a position that does not scan repeats the byte before it.
  unsigned int work = 0;
  for (size_t i = 0; i < text.size(); i += 2) {
    swscanf(text.c_str() + i, L"%02X", &work);
    bytes.push_back(static_cast<BYTE>(work & 0xFF));
  }
  return bytes;
}

int Lua_RegQuery(lua_State* L) {
  HKEY key = OpenKey(RootKeyFromName(ArgText(L, 1)), ArgText(L, 2));
  if (!key) {
    lua_pushnil(L);
    return 1;
  }
  ScopeGuard close([key] { RegCloseKey(key); });
  PushValue(L, key, ArgText(L, 3));
  return 1;
}

// False when nothing was written because of an error; true when written or kept.
int Lua_RegAdd(lua_State* L) {
  const std::wstring rootName = ArgText(L, 1);
  const std::wstring subkey = ArgText(L, 2);
  const HKEY root = RootKeyFromName(rootName);
  HKEY key = nullptr;
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  LONG created = ERROR_INVALID_HANDLE;
  if (root && !transaction.BeforeCreateKey(rootName, subkey)) created = static_cast<LONG>(GetLastError());
  if (root && created == ERROR_INVALID_HANDLE)
    created = Sys().regCreateKeyEx(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kKeyAccess, nullptr,
                                   &key, nullptr);
  if (created != ERROR_SUCCESS) {
    DebugTrace(L"CreateKey %s, %.200s failed, errcode: %ld\r\n", rootName.c_str(), subkey.c_str(), created);
    lua_pushboolean(L, 0);
    return 1;
  }
  ScopeGuard close([key] { RegCloseKey(key); });
  const std::wstring name = ArgText(L, 3);
  const bool write = lua_toboolean(L, 6) || ValueMissing(key, name);
  const bool written =
      !write || (transaction.BeforeSetValue(rootName, subkey, name) && WriteValue(L, key, name, ArgText(L, 4), 5));
  lua_pushboolean(L, written);
  return 1;
}

int Lua_RegDel(lua_State* L) {
  const std::wstring rootName = ArgText(L, 1);
  const std::wstring subkey = ArgText(L, 2);
  const bool deleted = lua_gettop(L) >= 3 ? DeleteValue(rootName, subkey, ArgText(L, 3)) : DeleteKey(rootName, subkey);
  lua_pushboolean(L, deleted);
  return 1;
}
