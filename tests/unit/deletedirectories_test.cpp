#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tempfolder.h"
#include "utility/zulscriptengine/zulscriptengine.h"

namespace {

// tree\a.txt (read-only), tree\sub\b.tmp, tree\sub\deeper\c.tmp (read-only), tree\keep.dat
void MakeTree(const TempFolder& root) {
  CreateDirectoryW((root / L"sub").c_str(), nullptr);
  CreateDirectoryW((root / L"sub\\deeper").c_str(), nullptr);
  WriteTestFile(root / L"a.txt", FILE_ATTRIBUTE_READONLY);
  WriteTestFile(root / L"sub\\b.tmp");
  WriteTestFile(root / L"sub\\deeper\\c.tmp", FILE_ATTRIBUTE_READONLY);
  WriteTestFile(root / L"keep.dat");
}

TEST(DeleteDirectories, RemovesAFolderWithReadOnlyFilesAndNestedFolders) {
  TempFolder root(L"dd_tree");
  MakeTree(root);
  ZULScriptEngine::DeleteDirectories(root.path().c_str());
  EXPECT_FALSE(Exists(root.path()));
}

TEST(DeleteDirectories, LeavesTheWorkingDirectoryForItsParent) {
  TempFolder root(L"dd_cwd");
  MakeTree(root);
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  SetCurrentDirectoryW(root.path().c_str());
  ZULScriptEngine::DeleteDirectories(root.path().c_str());
  wchar_t now[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, now);
  SetCurrentDirectoryW(before);
  EXPECT_FALSE(Exists(root.path()));
  EXPECT_EQ(std::wstring(now) + L"\\unit_dd_cwd", root.path());
}

TEST(DeleteDirectories, DeletesASingleFileAndNoFolder) {
  TempFolder root(L"dd_file");
  MakeTree(root);
  ZULScriptEngine::DeleteDirectories((root / L"a.txt").c_str());
  EXPECT_FALSE(Exists(root / L"a.txt"));
  EXPECT_TRUE(Exists(root / L"keep.dat"));
  EXPECT_TRUE(Exists(root.path()));
}

TEST(DeleteDirectories, WildcardDeletesMatchesAndKeepsTheFolder) {
  TempFolder root(L"dd_wild");
  MakeTree(root);
  CreateDirectoryW((root / L"old.tmp").c_str(), nullptr);
  WriteTestFile(root / L"old.tmp\\inside.dat");
  WriteTestFile(root / L"x.tmp");
  ZULScriptEngine::DeleteDirectories((root / L"*.tmp").c_str());
  EXPECT_FALSE(Exists(root / L"x.tmp"));
  EXPECT_FALSE(Exists(root / L"old.tmp"));
  EXPECT_TRUE(Exists(root / L"sub\\b.tmp"));  // the pattern is not applied below the folder
  EXPECT_TRUE(Exists(root / L"keep.dat"));
}

TEST(DeleteDirectories, DoesNothingWhenThePatternDoesNotFit) {
  TempFolder root(L"dd_long");
  // 257 units: a directory path that fits, but not once joined with "*.*".
  std::wstring deep = root.path();
  while (deep.size() < 257) {
    const size_t remaining = 257 - deep.size();
    deep += L"\\" + std::wstring(remaining > 22 ? 20 : remaining - 1, L'd');
    CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr);
  }
  ASSERT_EQ(deep.size(), 257u);
  WriteTestFile(L"\\\\?\\" + deep + L"\\f");
  ASSERT_TRUE(Exists(deep + L"\\f"));
  ZULScriptEngine::DeleteDirectories(deep.c_str());
  EXPECT_TRUE(Exists(deep + L"\\f"));
}

TEST(DeleteDirectoriesEx, ReportsEachFileThatStaysAndRemovesTheRest) {
  TempFolder root(L"dd_locked");
  MakeTree(root);
  const std::wstring locked = root / L"sub\\held.dat";
  WriteTestFile(locked);
  HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  std::vector<std::pair<std::wstring, DWORD>> failures;
  ZULScriptEngine::DeleteDirectoriesEx(root.path().c_str(), [&](const wchar_t* path, DWORD error) {
    failures.emplace_back(path, error);
    return 0;
  });
  CloseHandle(holder);

  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].first, locked);
  EXPECT_EQ(failures[0].second, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(Exists(locked));
  EXPECT_FALSE(Exists(root / L"a.txt"));
  EXPECT_FALSE(Exists(root / L"sub\\deeper"));
}

TEST(DeleteDirectoriesEx, WithoutCallbackBehavesLikeDeleteDirectories) {
  TempFolder root(L"dd_nocb");
  MakeTree(root);
  ZULScriptEngine::DeleteDirectoriesEx(root.path().c_str(), nullptr);
  EXPECT_FALSE(Exists(root.path()));
}

}  // namespace
