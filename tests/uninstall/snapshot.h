// A record of the machine as the uninstall round trip compares it: every registry key and
// value (type, size and a hash of the data) under HKCU, HKLM (as this 32-bit process sees
// it) and HKLM\Software of the 64-bit view, and every file and folder of drive C.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace uninstall {

using MachineSnapshot = std::set<std::wstring>;

// Everything but the entries under `skipFolder` (a folder of the test's own).
MachineSnapshot TakeSnapshot(const std::wstring& skipFolder);

struct SnapshotDifference {
  std::vector<std::wstring> added, removed;
};
SnapshotDifference Compare(const MachineSnapshot& before, const MachineSnapshot& after);

// The round trip's check (GoogleTest expectations): every difference between a snapshot
// before installing and one after uninstalling is one that is named and explained (the
// daily log, the uninstaller's temporary copy and the restart queue that removes it, the
// user's Programs folder), and the copy and the queue are seen.
void ExpectOnlyNamedDifferences(const MachineSnapshot& before, const MachineSnapshot& after);

}  // namespace uninstall
