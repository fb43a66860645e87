/*
 * Records the machine as a sorted set of lower-case strings and checks what changed between two
 * such records. Each registry key becomes its path ending in a backslash, and each value becomes
 * "key\name = type:size:hash". Each folder becomes its path ending in a backslash, and each file
 * its bare path. TakeSnapshot runs the recursive walkers AddKey and AddFolder over the hives and
 * drive C. Compare takes the two set differences, and ExpectOnlyNamedDifferences matches each
 * difference against lower-case regular expressions that carry their reasons.
 */
#include "snapshot.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <iostream>
#include <iterator>
#include <regex>

#include "productsupport.h"

namespace uninstall {
namespace {

using product::ToUtf8;

// A difference the round trip expects, and why it is there.
struct ExpectedDifference {
  // regex_match is used, so the pattern must cover the whole entry, not just part of it.
  const wchar_t* pattern;  // a regular expression over the snapshot's lower-case entry
  const char* why;
};

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// 64-bit FNV-1a over the value's bytes, so changed data shows up as a changed entry; zero bytes
// give the starting constant itself.
unsigned long long Fnv1a(const BYTE* data, DWORD size) {
  unsigned long long hash = 14695981039346656037ull;
  for (DWORD i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

// `name` is the label written in front of every entry, and `view` adds the WOW64 flag. A key that
// cannot be opened is skipped with its whole subtree, in both snapshots alike.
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
    // On ERROR_MORE_DATA, `size` holds the bytes needed: the buffer grows and the same index is
    // read again, with nameUnits reset because the first call overwrote it.
    if (status == ERROR_MORE_DATA) {
      data.resize(size);
      nameUnits = static_cast<DWORD>(valueName.size());
      status = RegEnumValueW(key, i, valueName.data(), &nameUnits, nullptr, &type, data.data(), &size);
    }
    // Any other status, the end of the list included, ends the value loop.
    if (status != ERROR_SUCCESS) break;
    out.insert(path + L"\\" + Lower(std::wstring(valueName.data(), nameUnits)) + L" = " + std::to_wstring(type) + L":" +
               std::to_wstring(size) + L":" + std::to_wstring(Fnv1a(data.data(), size)));
  }
  // Child names are gathered and the key closed before recursing, so handles do not pile up with
  // the depth of the tree.
  std::vector<std::wstring> children;
  for (DWORD i = 0;; ++i) {
    wchar_t child[256] = {};
    DWORD units = 256;
    // A child name longer than the 256-unit buffer fails here and ends that key's listing early.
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
    // The skipped folder is neither recorded nor entered, so nothing under it appears.
    if (Lower(path) == skip) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out.insert(Lower(path) + L"\\");
      // Reparse-point folders are recorded but not entered, so junctions that loop back or lead
      // elsewhere are not walked.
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
  // An empty subkey opens the root itself, so its entry is "hkcu\" followed by the key's trailing
  // backslash.
  AddKey(HKEY_CURRENT_USER, L"HKCU", L"", 0, snapshot);
  AddKey(HKEY_LOCAL_MACHINE, L"HKLM", L"", 0, snapshot);
  // HKLM above is read in this process's own view; only Software is read again in the 64-bit view,
  // labelled HKLM64.
  AddKey(HKEY_LOCAL_MACHINE, L"HKLM64", L"Software", KEY_WOW64_64KEY, snapshot);
  AddFolder(L"C:", Lower(skipFolder), snapshot);
  return snapshot;
}

SnapshotDifference Compare(const MachineSnapshot& before, const MachineSnapshot& after) {
  SnapshotDifference difference;
  // Both inputs are sorted sets, as set_difference needs. A value whose data changed appears once
  // in each list, since its hash part differs.
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(difference.added));
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(difference.removed));
  return difference;
}

void ExpectOnlyNamedDifferences(const MachineSnapshot& before, const MachineSnapshot& after) {
  const SnapshotDifference difference = Compare(before, after);
  const std::vector<ExpectedDifference> expected = {
      {L"c:\\\\users\\\\[^\\\\]+\\\\(appdata\\\\local\\\\)?temp\\\\install_\\d{4}-\\d\\d-\\d\\d\\.log",
       "the daily log file of installer and uninstaller, queued for deletion at the next restart"},
      {L".*\\\\temp\\\\zuluninstall_\\d+_\\d+\\\\.*",
       "the uninstaller's temporary copy (program, chunks, statistics library): it cannot delete itself while it "
       "runs and is queued for deletion at the next restart"},
      {L"c:\\\\users\\\\[^\\\\]+\\\\appdata\\\\local\\\\programs\\\\",
       "the user's own Programs folder, made by the install when the profile had none yet: a shared known folder "
       "that other per-user programs use too, so the uninstaller leaves it"},
      {L"hklm\\\\system\\\\currentcontrolset\\\\control\\\\session manager\\\\pendingfilerenameoperations = .*",
       "the queue of deletions at the next restart: the log file and the temporary copy"},
      // Wine only: no such keys exist on Windows.
      {L"hkcu\\\\software\\\\wine\\\\menufiles\\\\.*",
       "Wine's record of the Linux menu files its menu builder made for the Start-menu shortcuts while a desktop "
       "session ran; Wine keeps the record after the shortcuts are gone"},
      {L"hkcu\\\\software\\\\wine\\\\temporary system parameters\\\\.*",
       "Wine's own session settings, written when a test moves the real mouse"},
  };
  // Each difference must be one of those named; the temporary copy and the restart queue
  // must be among them, which shows that the snapshots see the file tree and the registry.
  std::vector<bool> seen(expected.size(), false);
  // Every pattern is tried for each entry, so one entry can mark several. `seen` follows the list
  // order: index 1 is the temporary copy and 3 the restart queue, so reordering the list breaks
  // those checks.
  auto check = [&](const std::vector<std::wstring>& entries, const char* what) {
    for (const std::wstring& entry : entries) {
      bool named = false;
      for (size_t i = 0; i < expected.size(); ++i) {
        if (!std::regex_match(entry, std::wregex(expected[i].pattern))) continue;
        named = seen[i] = true;
        std::cout << what << " as expected: " << ToUtf8(entry) << " (" << expected[i].why << ")\n";
      }
      EXPECT_TRUE(named) << what << ": " << ToUtf8(entry);
    }
  };
  check(difference.added, "left behind");
  check(difference.removed, "gone or changed");
  EXPECT_TRUE(seen[1]) << "the temporary copy was not seen";
  EXPECT_TRUE(seen[3]) << "the restart queue's change was not seen";
  // Shows the walk really covered drive C: a sizeable entry count and a known system file.
  EXPECT_GT(before.size(), 5000u);
  EXPECT_EQ(before.count(L"c:\\windows\\system32\\kernel32.dll"), 1u);
}

}  // namespace uninstall
