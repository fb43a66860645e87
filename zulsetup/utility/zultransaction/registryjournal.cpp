// Registry values and keys, and the restart queue's entries, in the install journal. A key is named "<root>\<subkey>" as
// scripts name it; a value's state is "-" when it is absent, else "<type>:<data in hex>".
// Keys are opened in the process's default view, as the registry host functions open them.
#include "registryjournal.h"

#include <cstdio>
#include <vector>

#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"

namespace {

// Buffer size for subkey names in RecordKeyTree's enumeration: a registry key name is at most 255
// characters, plus its terminator.
constexpr DWORD kKeyNameUnits = 256;
// The state of a value that does not exist; RestoreValue undoes such a record by deleting the
// value.
const wchar_t kAbsent[] = L"-";

// "HKCU" and "Software\A" give "HKCU\Software\A"; SplitKeyPath reverses this by splitting at the
// first backslash.
std::wstring KeyPath(const std::wstring& root, const std::wstring& subkey) { return root + L'\\' + subkey; }

// Splits "<root>\<subkey>" into the root's handle and the subkey.
HKEY SplitKeyPath(const std::wstring& path, std::wstring* subkey) {
  // Only the first backslash separates, so the subkey keeps its inner backslashes. A path with no
  // backslash, or an unknown root name, gives null, and UndoRegistryRecord then skips the record.
  const size_t separator = path.find(L'\\');
  if (separator == std::wstring::npos) return nullptr;
  *subkey = path.substr(separator + 1);
  return RegistryRootFromName(path.substr(0, separator));
}

// Each byte becomes two uppercase hex digits: {0x01, 0xAB} gives "01AB". The three-unit buffer
// holds two digits and the terminator.
std::wstring ToHex(const std::vector<BYTE>& bytes) {
  std::wstring text;
  wchar_t pair[3];
  for (BYTE byte : bytes) {
    swprintf(pair, 3, L"%02X", byte);
    text += pair;
  }
  return text;
}

// Reads two digits at a time: "01AB" gives {1, 171}. A lone trailing digit is ignored, and empty
// text gives no bytes.
std::vector<BYTE> FromHex(const std::wstring& text) {
  std::vector<BYTE> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<BYTE>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The value's state as the journal keeps it.
std::wstring ValueState(HKEY key, const std::wstring& name) {
  // The first query only learns the type and size; the second reads the data. A null key (the
  // subkey is missing) or a failed query counts as absent. A REG_DWORD of 1 becomes "4:01000000".
  DWORD type = 0, size = 0;
  if (!key || RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return kAbsent;
  std::vector<BYTE> data(size);
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return kAbsent;
  // The second query reports the size it actually wrote, which the data is cut to.
  data.resize(size);
  return std::to_wstring(type) + L':' + ToHex(data);
}

// Any failure gives null, so callers treat a key they cannot read like a missing one.
HKEY OpenForReading(HKEY root, const std::wstring& subkey) {
  HKEY key = nullptr;
  return RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
}

// A key or value that is already gone counts as undone: it is neither counted nor reported as a
// failure.
bool IsGone(LONG status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

void NoteFailure(CRollbackReport* report, const wchar_t* what, const std::wstring& path, LONG status) {
  report->Note(what, path, static_cast<DWORD>(status));
}

// Puts a value back as it was: written again, or deleted when it was absent.
void RestoreValue(HKEY root, const std::wstring& subkey, const CInstallTransaction::Record& record,
                  CRollbackReport* report) {
  const std::wstring where = record.path + L'\\' + record.other;
  // The value did not exist before, so undoing it means deleting it. Only a deletion that succeeds
  // counts as removed.
  if (record.data == kAbsent) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(root, subkey.c_str(), 0, KEY_SET_VALUE, &key);
    if (status == ERROR_SUCCESS) {
      status = Sys().regDeleteValue(key, record.other.c_str());
      RegCloseKey(key);
    }
    if (status == ERROR_SUCCESS) ++report->removed;
    if (status != ERROR_SUCCESS && !IsGone(status)) NoteFailure(report, L"cannot delete the value", where, status);
    return;
  }
  // The state is "<decimal type>:<hex>". For example, "1:4100" gives type 1 (REG_SZ) and the bytes
  // 41 00.
  const size_t colon = record.data.find(L':');
  const DWORD type = static_cast<DWORD>(std::stoul(record.data.substr(0, colon)));
  const std::vector<BYTE> data = FromHex(record.data.substr(colon + 1));
  HKEY key = nullptr;
  // The key is created when it is missing, so a value can be put back even after its key was
  // deleted.
  LONG status = Sys().regCreateKeyEx(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                     &key, nullptr);
  if (status == ERROR_SUCCESS) {
    status = Sys().regSetValueEx(key, record.other.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
  }
  if (status == ERROR_SUCCESS) {
    ++report->restored;
  } else {
    NoteFailure(report, L"cannot restore the value", where, status);
  }
}

const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

// Takes the deletion of `path` out of the restart queue: pairs of strings, the source in
// NT form ("\??\" and the path), then the target, empty for a deletion.
void Unqueue(const std::wstring& path, CRollbackReport* report) {
  // Without the Session Manager key nothing can be queued, so there is nothing to take out and
  // nothing to report.
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
  if (status != ERROR_SUCCESS) {
    if (!IsGone(status)) NoteFailure(report, L"cannot take out of the restart queue", path, status);
    return;
  }
  ScopeGuard close([key] { RegCloseKey(key); });
  DWORD bytes = 0;
  // A missing or unreadable queue value leaves nothing to undo.
  if (RegQueryValueExW(key, kPendingRenames, nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return;
  // One unit beyond the reported size; the string is then cut to the bytes actually read.
  std::wstring pending(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, kPendingRenames, nullptr, nullptr, reinterpret_cast<BYTE*>(&pending[0]), &bytes) !=
      ERROR_SUCCESS)
    return;
  pending.resize(bytes / sizeof(wchar_t));
  const std::wstring source = L"\\??\\" + path;
  std::wstring kept;
  bool found = false;
  for (size_t at = 0; at < pending.size() && pending[at] != L'\0';) {
    const size_t sourceEnd = pending.find(L'\0', at);
    const size_t targetEnd = sourceEnd == std::wstring::npos ? sourceEnd : pending.find(L'\0', sourceEnd + 1);
    if (targetEnd == std::wstring::npos) break;
    // Only a deletion (empty target) of the same source matches, compared without regard to case.
    // Every matching pair is dropped.
    const bool match = targetEnd == sourceEnd + 1 && _wcsicmp(pending.substr(at, sourceEnd - at).c_str(), source.c_str()) == 0;
    if (match) {
      found = true;
    } else {
      // Copies the pair together with both of its terminators.
      kept.append(pending, at, targetEnd + 1 - at);
    }
    at = targetEnd + 1;
  }
  // With no matching entry the value is not rewritten and nothing is counted.
  if (!found) return;
  // Closes the REG_MULTI_SZ list. When only this terminator is left, no entry remains and the
  // value is deleted instead.
  kept += L'\0';
  status = kept.size() == 1 ? Sys().regDeleteValue(key, kPendingRenames)
                            : Sys().regSetValueEx(key, kPendingRenames, 0, REG_MULTI_SZ,
                                                  reinterpret_cast<const BYTE*>(kept.data()),
                                                  static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
  if (status == ERROR_SUCCESS) {
    ++report->removed;
  } else {
    NoteFailure(report, L"cannot take out of the restart queue", path, status);
  }
}

}  // namespace

// Names are compared with case: "hkcu" gives null.
HKEY RegistryRootFromName(const std::wstring& name) {
  static const struct {
    const wchar_t* name;
    HKEY key;
  } kRoots[] = {
      {L"HKCR", HKEY_CLASSES_ROOT}, {L"HKCU", HKEY_CURRENT_USER}, {L"HKLM", HKEY_LOCAL_MACHINE},
      {L"HKU", HKEY_USERS},         {L"HKCC", HKEY_CURRENT_CONFIG},
  };
  for (const auto& root : kRoots) {
    if (name == root.name) return root.key;
  }
  return nullptr;
}

// Dispatches on the record's kind. Q names a file in the restart queue, while V, K and E name
// keys. Other kinds are ignored here.
void UndoRegistryRecord(const CInstallTransaction::Record& record, CRollbackReport* report) {
  if (record.kind == L'Q') {
    Unqueue(record.path, report);
    return;
  }
  std::wstring subkey;
  const HKEY root = SplitKeyPath(record.path, &subkey);
  if (!root) return;
  switch (record.kind) {
    case L'V':
      RestoreValue(root, subkey, record, report);
      break;
    case L'K': {
      // A new key holds only what this install put there. The tree's deletion takes the
      // key itself too; should the key be left, it goes after.
      LONG status = RegDeleteTreeW(root, subkey.c_str());
      if (status == ERROR_SUCCESS) {
        const LONG left = Sys().regDeleteKeyEx(root, subkey.c_str(), 0, 0);
        if (left != ERROR_SUCCESS && !IsGone(left)) status = left;
      }
      if (status == ERROR_SUCCESS) ++report->removed;
      if (status != ERROR_SUCCESS && !IsGone(status)) NoteFailure(report, L"cannot delete the key", record.path, status);
      break;
    }
    // Recreates a key that BeforeDeleteKey recorded. Its values come back from their own V
    // records, so this record mainly brings back keys that held no values.
    case L'E': {
      HKEY key = nullptr;
      const LONG status = Sys().regCreateKeyEx(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                                               nullptr, &key, nullptr);
      if (status != ERROR_SUCCESS) {
        NoteFailure(report, L"cannot create the key", record.path, status);
        break;
      }
      RegCloseKey(key);
      ++report->restored;
      break;
    }
    default:
      break;
  }
}

bool CInstallTransaction::BeforeQueueDeletion(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Outside a transaction nothing is recorded and the queueing may go ahead.
  return !Active() || Append({L'Q', path});
}

bool CInstallTransaction::BeforeSetValue(const std::wstring& root, const std::wstring& subkey,
                                         const std::wstring& name) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const HKEY rootKey = RegistryRootFromName(root);
  // An unknown root name passes without a record, so that change is not undone.
  if (!Active() || !rootKey) return true;
  if (name.find_first_of(L"\t\r\n") != std::wstring::npos) {
    SetLastError(ERROR_INVALID_NAME);  // a name the journal's lines cannot hold
    return false;
  }
  // The key is null when the subkey is missing; ValueState then records the value as absent.
  HKEY key = OpenForReading(rootKey, subkey);
  ScopeGuard close([key] {
    if (key) RegCloseKey(key);
  });
  return Append({L'V', KeyPath(root, subkey), name, ValueState(key, name)});
}

bool CInstallTransaction::BeforeCreateKey(const std::wstring& root, const std::wstring& subkey) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const HKEY rootKey = RegistryRootFromName(root);
  if (!Active() || !rootKey) return true;
  // Checks prefixes from the shortest: for "A\B\C" it checks "A", then "A\B", then "A\B\C". The
  // first missing one is recorded, and deleting its tree undoes everything created below it. When
  // all exist, nothing is recorded. An empty prefix (empty subkey or leading backslash) is
  // skipped.
  for (size_t end = subkey.find(L'\\');; end = subkey.find(L'\\', end + 1)) {
    const std::wstring prefix = subkey.substr(0, end);
    if (!prefix.empty()) {
      HKEY key = OpenForReading(rootKey, prefix);
      if (!key) return Append({L'K', KeyPath(root, prefix)});
      RegCloseKey(key);
    }
    if (end == std::wstring::npos) return true;
  }
}

bool CInstallTransaction::RecordKeyTree(HKEY root, const std::wstring& rootName, const std::wstring& subkey) {
  // A key that is missing or cannot be read has nothing to record.
  HKEY key = OpenForReading(root, subkey);
  if (!key) return true;
  ScopeGuard close([key] { RegCloseKey(key); });
  // E is journaled before the key's values and subkeys, so the backward undo restores the children
  // and values first and reaches E last, when the key already exists again.
  if (!Append({L'E', KeyPath(rootName, subkey)})) return false;
  // Room for the longest value name the registry allows. Enumeration ends at the first error,
  // including the normal end of items.
  std::vector<wchar_t> name(32768);
  for (DWORD index = 0;; ++index) {
    DWORD units = static_cast<DWORD>(name.size());
    if (RegEnumValueW(key, index, name.data(), &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::wstring value(name.data(), units);
    // Goes through BeforeSetValue, which locks again; the recursive mutex allows this under the
    // lock BeforeDeleteKey already holds.
    if (!BeforeSetValue(rootName, subkey, value)) return false;
  }
  wchar_t child[kKeyNameUnits];
  for (DWORD index = 0;; ++index) {
    DWORD units = kKeyNameUnits;
    if (RegEnumKeyExW(key, index, child, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // Recursion goes as deep as the tree. Any failed record stops the whole recording and returns
    // false.
    if (!RecordKeyTree(root, rootName, subkey + L'\\' + child)) return false;
  }
  return true;
}

bool CInstallTransaction::BeforeDeleteKey(const std::wstring& root, const std::wstring& subkey) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const HKEY rootKey = RegistryRootFromName(root);
  if (!Active() || !rootKey) return true;
  // The whole tree under the key is journaled before it is deleted; a missing key records nothing
  // and returns true.
  return RecordKeyTree(rootKey, root, subkey);
}
