/*
 * Exercises ZULScriptEngine::DeleteDirectories and DeleteDirectoriesEx on trees built in temporary
 * folders. A whole tree with read-only files goes, and a current directory inside it is moved to
 * the parent. A file path or a wildcard deletes only what it names at that level. Paths that are
 * too long once turned into a search pattern delete nothing. The Ex variant hands each entry it
 * cannot delete to its callback. Each test builds its own folder, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testfiles.h"
#include "testinstaller.h"
#include "utility/zulscriptengine/core/zulscriptengine.h"

namespace {

// tree\a.txt (read-only), tree\sub\b.tmp, tree\sub\deeper\c.tmp (read-only), tree\keep.dat
void MakeTree(const zultest::CTempFolder& root) {
  CreateDirectoryW(root.File(L"sub").c_str(), nullptr);
  CreateDirectoryW(root.File(L"sub\\deeper").c_str(), nullptr);
  // Read-only files sit at two depths, so the tree only goes if the deletion gets past that
  // attribute.
  WriteTestFile(root.File(L"a.txt"), FILE_ATTRIBUTE_READONLY);
  WriteTestFile(root.File(L"sub\\b.tmp"));
  WriteTestFile(root.File(L"sub\\deeper\\c.tmp"), FILE_ATTRIBUTE_READONLY);
  WriteTestFile(root.File(L"keep.dat"));
}

TEST(DeleteDirectories, RemovesAFolderWithReadOnlyFilesAndNestedFolders) {
  zultest::CTempFolder root(L"unit_dd_tree");
  MakeTree(root);
  ZULScriptEngine::DeleteDirectories(root.Path().c_str());
  EXPECT_FALSE(Exists(root.Path()));
}

TEST(DeleteDirectories, LeavesTheWorkingDirectoryForItsParent) {
  zultest::CTempFolder root(L"unit_dd_cwd");
  MakeTree(root);
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  // Windows will not remove a directory that is a process's current directory. The expectation
  // below therefore checks that the engine moved the working directory to the root's parent.
  SetCurrentDirectoryW(root.Path().c_str());
  ZULScriptEngine::DeleteDirectories(root.Path().c_str());
  wchar_t now[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, now);
  // Restored before the expectations, so that a failure does not leave later tests in a changed
  // directory.
  SetCurrentDirectoryW(before);
  EXPECT_FALSE(Exists(root.Path()));
  EXPECT_EQ(std::wstring(now), root.Path().substr(0, root.Path().rfind(L'\\')));
}

TEST(DeleteDirectories, DeletesASingleFileAndNoFolder) {
  zultest::CTempFolder root(L"unit_dd_file");
  MakeTree(root);
  ZULScriptEngine::DeleteDirectories(root.File(L"a.txt").c_str());
  EXPECT_FALSE(Exists(root.File(L"a.txt")));
  EXPECT_TRUE(Exists(root.File(L"keep.dat")));
  EXPECT_TRUE(Exists(root.Path()));
}

TEST(DeleteDirectories, WildcardDeletesMatchesAndKeepsTheFolder) {
  zultest::CTempFolder root(L"unit_dd_wild");
  MakeTree(root);
  // A folder whose name fits *.tmp, so the wildcard must remove folders with their contents, not
  // only files.
  CreateDirectoryW(root.File(L"old.tmp").c_str(), nullptr);
  WriteTestFile(root.File(L"old.tmp\\inside.dat"));
  WriteTestFile(root.File(L"x.tmp"));
  ZULScriptEngine::DeleteDirectories(root.File(L"*.tmp").c_str());
  EXPECT_FALSE(Exists(root.File(L"x.tmp")));
  EXPECT_FALSE(Exists(root.File(L"old.tmp")));
  EXPECT_TRUE(Exists(root.File(L"sub\\b.tmp")));  // the pattern is not applied below the folder
  EXPECT_TRUE(Exists(root.File(L"keep.dat")));
}

TEST(DeleteDirectories, DoesNothingWhenThePatternDoesNotFit) {
  zultest::CTempFolder root(L"unit_dd_long");
  // 257 units: a directory path that fits, but not once joined with "*.*".
  std::wstring deep = root.Path();
  // Appends segments of 20 'd's while more than 22 units remain; the last segment takes what is
  // left. For example, with 9 units to go it adds a backslash and 8 'd's, landing on 257.
  while (deep.size() < 257) {
    const size_t remaining = 257 - deep.size();
    deep += L"\\" + std::wstring(remaining > 22 ? 20 : remaining - 1, L'd');
    CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr);
  }
  ASSERT_EQ(deep.size(), 257u);
  WriteTestFile(L"\\\\?\\" + deep + L"\\f");
  ASSERT_TRUE(Exists(deep + L"\\f"));
  // The plain 257-unit path is passed. Joined as \*.* it makes 261 units, past MAX_PATH, and the
  // file inside must survive.
  ZULScriptEngine::DeleteDirectories(deep.c_str());
  EXPECT_TRUE(Exists(deep + L"\\f"));
}

// A relative pattern whose full path does not fit: nothing is deleted, above all not
// the entries' names at the root of the current drive.
TEST(DeleteDirectories, RelativePatternUnderADeepFolderDeletesNothingOutsideIt) {
  zultest::CTempFolder root(L"unit_dd_relative");
  std::wstring deep = root.Path();
  // Segments of 20 'r's, 21 units each with the backslash, until the path reaches at least 230
  // units. This keeps it short enough to become the current directory.
  while (deep.size() < 230) {
    deep += L"\\" + std::wstring(20, L'r');
    CreateDirectoryW(deep.c_str(), nullptr);
  }
  const std::wstring sub = std::wstring(30, L's');
  CreateDirectoryW((L"\\\\?\\" + deep + L"\\" + sub).c_str(), nullptr);
  const std::wstring name = L"unit_dd_relative_" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  WriteTestFile(L"\\\\?\\" + deep + L"\\" + sub + L"\\" + name);
  // The first three units of the temporary path are its drive letter, colon and backslash.
  const std::wstring atRoot = deep.substr(0, 3) + name;  // the drive's root, as "X:\\"
  WriteTestFile(atRoot);

  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(deep.c_str()));
  ZULScriptEngine::DeleteDirectories((sub + L"\\*.tmp").c_str());
  SetCurrentDirectoryW(before);

  // Read before the cleanup, which clears the attribute and deletes the root file in any case so
  // the drive's root is left as found.
  const bool rootFileKept = Exists(atRoot);
  SetFileAttributesW(atRoot.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(atRoot.c_str());
  EXPECT_TRUE(rootFileKept);
  EXPECT_TRUE(Exists(L"\\\\?\\" + deep + L"\\" + sub + L"\\" + name));
}

TEST(DeleteDirectoriesEx, ReportsEachFileThatStaysAndRemovesTheRest) {
  zultest::CTempFolder root(L"unit_dd_locked");
  MakeTree(root);
  const std::wstring locked = root.File(L"sub\\held.dat");
  WriteTestFile(locked);
  // Read sharing only, so deleting the file fails with ERROR_SHARING_VIOLATION (32) while the
  // handle is held.
  HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  std::vector<std::pair<std::wstring, DWORD>> failures;
  // The callback receives each path that stays, together with its system error; the lambda
  // collects them.
  ZULScriptEngine::DeleteDirectoriesEx(root.Path().c_str(), [&](const wchar_t* path, DWORD error) {
    failures.emplace_back(path, error);
    return 0;
  });
  CloseHandle(holder);

  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].first, locked);
  EXPECT_EQ(failures[0].second, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // The held file keeps its folder sub, so only the deeper folder inside sub can be checked as
  // gone.
  EXPECT_TRUE(Exists(locked));
  EXPECT_FALSE(Exists(root.File(L"a.txt")));
  EXPECT_FALSE(Exists(root.File(L"sub\\deeper")));
}

TEST(DeleteDirectoriesEx, WithoutCallbackBehavesLikeDeleteDirectories) {
  zultest::CTempFolder root(L"unit_dd_nocb");
  MakeTree(root);
  // With a null callback, failures go unreported and the result must match DeleteDirectories.
  ZULScriptEngine::DeleteDirectoriesEx(root.Path().c_str(), nullptr);
  EXPECT_FALSE(Exists(root.Path()));
}

}  // namespace
