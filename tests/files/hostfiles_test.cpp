// The file and folder host functions as scripts call them: each case a chunk, run in a
// fresh scratch folder T (P'a\\b' is T .. '\\a\\b'), and the description of what it returns.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "filestestsupport.h"
#include "scriptrun.h"

namespace {

struct FileCase {
  const char* name;
  const char* chunk;
  const char* expected;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

std::string CaseName(const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; }

class HostFilesTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(HostFilesTest, ReturnsExpected) {
  CScratchFolder scratch(L"hostfiles");
  PrepareFilesGlobals(scratch.Path());
  EXPECT_EQ(RunScript(GetParam().chunk), GetParam().expected) << GetParam().chunk;
}

// Nothing there: the deletions succeed, copy, move and rename fail.
INSTANTIATE_TEST_SUITE_P(MissingPaths, HostFilesTest, ::testing::Values(
    FileCase{"DeletionsSucceed",
             "local m = P'missing' "
             "return Lua_DeleteFile(m), Lua_DeleteFileEx(m), Lua_DelFileRecursive(m), "
             "Lua_DelFileRecursiveEx(m, error), Lua_DeleteFileAfterReboot(m)",
             "true, true, true, true, true"},
    FileCase{"CopyMoveAndRenameFail",
             "return Lua_CopyFile(P'missing', P'd'), Lua_MoveFile(P'missing', P'd'), "
             "Lua_RenameFile(P'missing', P'd'), Exists(P'd')",
             "false, false, false, false"},
    // Arguments of other kinds read as the empty path.
    FileCase{"OtherArgumentsReadAsTheEmptyPath",
             "return Lua_CopyFile(), Lua_DeleteFile({}), Lua_CreateDirectory(true), Lua_PathFileExists(nil)",
             "false, true, false, false"}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(CopyMoveRename, HostFilesTest, ::testing::Values(
    // Overwrites without a question, and expands references in both paths.
    FileCase{"CopyOverwritesAndExpands",
             "Write(P's.txt', 'new') Write(P'd.txt', 'old') "
             "return Lua_CopyFile('%FILESTEST_DIR%\\\\s.txt', '%FILESTEST_DIR%\\\\d.txt'), Read(P'd.txt'), "
             "Read(P's.txt')",
             "true, \"new\", \"new\""},
    // A folder goes with its content, into destination folders that the copy creates.
    FileCase{"CopyTakesAFolderIntoNewFolders",
             "Lua_CreateDirectory(P'src\\\\sub') Write(P'src\\\\sub\\\\f.txt', 'f') "
             "return Lua_CopyFile(P'src', P'x\\\\y\\\\copy'), Read(P'x\\\\y\\\\copy\\\\sub\\\\f.txt')",
             "true, \"f\""},
    FileCase{"MoveReplaces",
             "Write(P's.txt', 'moved') Write(P'd.txt', 'old') "
             "return Lua_MoveFile(P's.txt', P'd.txt'), Read(P'd.txt'), Exists(P's.txt')",
             "true, \"moved\", false"},
    FileCase{"RenameReplaces",
             "Write(P'a.txt', 'A') Write(P'b.txt', 'B') "
             "return Lua_RenameFile(P'a.txt', P'b.txt'), Read(P'b.txt'), Exists(P'a.txt')",
             "true, \"A\", false"},
    FileCase{"RenameIntoAMissingFolderFails",
             "Write(P'a.txt', 'A') return Lua_RenameFile(P'a.txt', P'none\\\\b.txt'), Exists(P'a.txt')",
             "false, true"}),
    CaseName);

// Hold(path, 1) keeps a file open with read sharing only: it cannot be deleted.
INSTANTIATE_TEST_SUITE_P(Delete, HostFilesTest, ::testing::Values(
    FileCase{"DeleteFile",
             "Write(P'f.txt', 'x') return Lua_DeleteFile(P'f.txt'), Exists(P'f.txt')",
             "true, false"},
    FileCase{"DeleteFileExTakesAFolder",
             "Lua_CreateDirectory(P'd\\\\e') Write(P'd\\\\e\\\\f.txt', 'x') return Lua_DeleteFileEx(P'd'), Exists(P'd')",
             "true, false"},
    // No prompt: the file stays and the result says so.
    FileCase{"DeleteFileExFailsOnALockedFile",
             "Hold(P'f.txt', 1) return Lua_DeleteFileEx(P'f.txt'), Exists(P'f.txt')",
             "false, true"},
    // An existing path gives the script no value, whatever happened.
    FileCase{"DelFileRecursiveReturnsNothing",
             "Lua_CreateDirectory(P'd\\\\e') Write(P'd\\\\e\\\\f.txt', 'x') "
             "return select('#', Lua_DelFileRecursive(P'd', 'ignored')), Exists(P'd')",
             "0, false"},
    FileCase{"DelFileRecursiveDeletesAFile",
             "Write(P'f.txt', 'x') return select('#', Lua_DelFileRecursive(P'f.txt')), Exists(P'f.txt'), Exists(T)",
             "0, false, true"},
    // Reported once with its error; everything else goes, the locked file's folders stay.
    FileCase{"DelFileRecursiveExReportsTheLockedFile",
             "Lua_CreateDirectory(P'd\\\\sub') Lua_CreateDirectory(P'd\\\\locked') "
             "Write(P'd\\\\a.txt', 'a') Write(P'd\\\\sub\\\\b.txt', 'b') Hold(P'd\\\\locked\\\\c.txt', 1) "
             "local calls = {} "
             "Lua_DelFileRecursiveEx(P'd', function(path, code) calls[#calls + 1] = path .. ' ' .. code return 7 end) "
             "Release() "
             "return #calls, calls[1] == P'd\\\\locked\\\\c.txt' .. ' 32', Exists(P'd\\\\a.txt'), Exists(P'd\\\\sub'), "
             "Exists(P'd\\\\locked\\\\c.txt')",
             "1, true, false, false, true"},
    FileCase{"DelFileRecursiveExReportsALockedSingleFile",
             "Hold(P'f.txt', 1) local calls = {} "
             "local results = select('#', Lua_DelFileRecursiveEx(P'f.txt', function(...) calls[#calls + 1] = {...} end)) "
             "Release() "
             "return results, #calls, calls[1][1] == P'f.txt', calls[1][2], Exists(P'f.txt')",
             "0, 1, true, 32, true"},
    FileCase{"DelFileRecursiveExWithoutCallback",
             "Lua_CreateDirectory(P'd') Write(P'd\\\\f.txt', 'x') "
             "return select('#', Lua_DelFileRecursiveEx(P'd')), Exists(P'd')",
             "0, false"},
    FileCase{"DeleteFileAfterRebootQueues",
             "Write(P'f.txt', 'x') return Lua_DeleteFileAfterReboot(P'f.txt'), Exists(P'f.txt')",
             "true, true"}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(FoldersAndNames, HostFilesTest, ::testing::Values(
    // Three missing levels at once; again on the existing folder.
    FileCase{"CreateDirectoryMakesThreeLevels",
             "return Lua_CreateDirectory('%FILESTEST_DIR%\\\\a\\\\b\\\\c'), Exists(P'a\\\\b\\\\c'), "
             "Lua_CreateDirectory(P'a\\\\b\\\\c')",
             "true, true, true"},
    // Existence takes the text literally; the expanded text names the folder.
    FileCase{"PathFileExistsDoesNotExpand",
             "return Lua_PathFileExists('%FILESTEST_DIR%'), Lua_PathFileExists(Lua_ExpandEnv('%FILESTEST_DIR%')), "
             "Lua_ExpandEnv('%FILESTEST_DIR%') == T",
             "false, true, true"},
    // The last argument is expanded; none gives the empty text; undefined references stay.
    FileCase{"ExpandEnvTakesTheLastArgument",
             "return Lua_ExpandEnv('x', '%FILESTEST_DIR%') == T, Lua_ExpandEnv(), Lua_ExpandEnv('%FILESTEST_NONE%')",
             "true, \"\", \"%FILESTEST_NONE%\""},
    // A variable for a special folder, seen by every later expansion.
    FileCase{"RegVarByCSIDLDefinesAVariable",
             "return Lua_RegVarByCSIDL('FILESTEST_DESKTOP', 16), "
             "Lua_ExpandEnv('%FILESTEST_DESKTOP%\\\\x.lnk') == DESKTOP .. '\\\\x.lnk', "
             "Lua_RegVarByCSIDL('FILESTEST_LOCAL', '28'), Lua_PathFileExists(Lua_ExpandEnv('%FILESTEST_LOCAL%'))",
             "true, true, true, true"},
    FileCase{"RegVarByCSIDLRefusesAnUnknownFolder",
             "return Lua_RegVarByCSIDL('FILESTEST_BAD', 9999), Lua_ExpandEnv('%FILESTEST_BAD%')",
             "false, \"%FILESTEST_BAD%\""},
    // Local application data, not the temporary folder, without a trailing backslash.
    FileCase{"GetTempPathIsLocalAppData",
             "local p = Lua_GetTempPath() return p == LOCALAPPDATA, p:sub(-1) ~= '\\\\', p:find('Temp') == nil",
             "true, true, true"},
    // An empty file named after the first three characters of the prefix.
    FileCase{"GetTempFileNameCreatesAFile",
             "local n = Lua_GetTempFileName('%FILESTEST_DIR%', 'JsZip') "
             "return n:sub(1, #T + 1) == P'', n:sub(#T + 2):upper():match('^JSZ%x+%.TMP$') ~= nil, Read(n), "
             "Lua_GetTempFileName(P'missing', 'JsZip')",
             "true, true, \"\", nil"},
    FileCase{"PathYetAnotherMakeUniqueName",
             "Write(P'a.txt', 'a') "
             "return Lua_PathYetAnotherMakeUniqueName(P'a.txt') == P'a (2).txt', "
             "Lua_PathYetAnotherMakeUniqueName(P'new.txt') == P'new.txt'",
             "true, true"}),
    CaseName);

}  // namespace

namespace {

// Every host function that takes a path, given one of 300 units: the path is refused
// with false, never cut to the limit. The file that the first 259 units name (what a
// cut path would reach) is left alone.
TEST(LongPaths, EveryPathTakingFunctionRefusesAPathThatDoesNotFit) {
  const char* const calls[] = {
      "Lua_CreateDirectory(long)",
      "Lua_CopyFile(long, P'd')",
      "Lua_CopyFile(P's.txt', long)",
      "Lua_MoveFile(long, P'd')",
      "Lua_MoveFile(P's.txt', long)",
      "Lua_RenameFile(long, P'd')",
      "Lua_RenameFile(P's.txt', long)",
      "Lua_DeleteFile(long)",
      "Lua_DeleteFileEx(long)",
      "Lua_DelFileRecursive(long)",
      "Lua_DelFileRecursiveEx(long, function() return 0 end)",
      "Lua_DeleteFileAfterReboot(long)",
      "Lua_GetTempFileName(long, 'z')",
      "Lua_ExpandEnv(long)",
      "Lua_RegSvr32(long)",
      "Lua_RegistDll(long)",
      "Lua_CreateShortcut(long, P'l.lnk')",
      "Lua_CreateShortcut(P's.txt', long)",
      "Lua_Exec(long)",
      "Lua_UnCompress7z(long, T, true)",
      "Lua_UnCompress7z('APP.7Z', long)",
      "Lua_ExtractResource('LUA', 'FILESTEST.BIN', long)",
  };
  CScratchFolder scratch(L"longpaths");
  PrepareFilesGlobals(scratch.Path());
  for (const char* call : calls) {
    const std::string chunk =
        std::string("local long = P(string.rep('x', 300)) local cut = long:sub(1, 259) "
                    "Write(cut, 'keep') Write(P's.txt', 's') local result = ") +
        call + " return result, Read(cut), Exists(P'd'), Exists(P'l.lnk')";
    EXPECT_EQ(RunScript(chunk), "false, \"keep\", false, false") << call;
  }
}

// The one host function that expands a fixed reference: a ProgramFiles variable that
// does not fit is refused too.
TEST(LongPaths, DriverInstallPathRefusesAProgramFilesThatDoesNotFit) {
  wchar_t saved[MAX_PATH * 2] = {};
  const DWORD savedUnits = GetEnvironmentVariableW(L"ProgramFiles", saved, MAX_PATH * 2);
  SetEnvironmentVariableW(L"ProgramFiles", (L"C:\\" + std::wstring(300, L'p')).c_str());
  const std::string result = RunScript("return Lua_GetDriverInstallPath()");
  SetEnvironmentVariableW(L"ProgramFiles", savedUnits ? saved : nullptr);
  EXPECT_EQ(result, "false");
}

}  // namespace
