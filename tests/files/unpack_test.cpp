// Unpacking 7z archives and extracting resources as scripts do it: the archives are
// made by the build with 7zz from one fixture tree, and 7zz's own extraction of it is
// the reference that every unpacking must equal (names, sizes, bytes, times, read-only).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "filestestsupport.h"
#include "qvbase/base/allocfault.h"
#include "qvbase/base/syscalls.h"
#include "scriptrun.h"
#include "qvbase/base/textconv.h"
#include "7zCrc.h"
#include "utility/zularchive/foldercoders.h"

namespace {

std::string LuaText(const std::wstring& text) { return "[==[" + WideToUtf8(text) + "]==]"; }

std::string Joined(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) joined += (joined.empty() ? "" : "|") + item;
  return joined;
}

std::vector<std::string> Reference() {
  static const std::vector<std::string> listing = ListTree(Fixture(L"reference"));
  return listing;
}

class UnpackTest : public ::testing::Test {
 protected:
  UnpackTest() : scratch_(L"unpack") { PrepareFilesGlobals(scratch_.Path()); }

  // The scratch folder's subfolder `name`, created.
  std::wstring Target(const std::wstring& name = L"target") {
    const std::wstring target = scratch_ / name;
    CreateDirectoryW(target.c_str(), nullptr);
    return target;
  }

  CScratchFolder scratch_;
};

// ---- Every coder combination, from a file ----

// The decoder's thread count for the life of a test; 0 leaves the default.
class ScopedDecoderThreads {
 public:
  explicit ScopedDecoderThreads(unsigned count) { SetDecoderThreads(count); }
  ~ScopedDecoderThreads() { SetDecoderThreads(0); }
};

struct ArchiveKind {
  const char* name;
  const wchar_t* file;
  unsigned threads = 0;  // decoding threads; 0: as many as the machine has, at most 4
};

void PrintTo(const ArchiveKind& kind, std::ostream* out) { *out << kind.name; }

class UnpackArchiveTest : public UnpackTest, public ::testing::WithParamInterface<ArchiveKind> {};

// Threads or not, the tree is 7zz's own: bytes, times and read-only flags.
TEST_P(UnpackArchiveTest, EqualsTheReferenceExtraction) {
  ASSERT_GT(Reference().size(), 10u);
  ScopedDecoderThreads threads(GetParam().threads);
  const std::wstring target = Target();
  EXPECT_EQ(RunScript("return Lua_UnCompress7z(" + LuaText(Fixture(GetParam().file)) + ", " + LuaText(target) +
                      ", true)"),
            "true");
  EXPECT_EQ(ListTree(target), Reference());
}

INSTANTIATE_TEST_SUITE_P(
    Coders, UnpackArchiveTest,
    ::testing::Values(ArchiveKind{"Bcj_Lzma2", L"bcj_lzma2.7z"},
                      ArchiveKind{"Bcj_Lzma2WithASmallDictionary", L"bcj_lzma2_small_dictionary.7z"},
                      ArchiveKind{"Bcj2_Lzma2_Lzma", L"bcj2.7z"},
                      ArchiveKind{"Arm_LzmaWithAFolderPerFile", L"arm_lzma_per_file.7z"},
                      ArchiveKind{"Copy", L"copy.7z"},
                      // LZMA2 in blocks, decoded on one thread and side by side on several.
                      ArchiveKind{"Lzma2BlocksOnOneThread", L"bcj_lzma2_blocks.7z", 1},
                      ArchiveKind{"Lzma2BlocksOnTwoThreads", L"bcj_lzma2_blocks.7z", 2},
                      ArchiveKind{"Lzma2BlocksOnFourThreads", L"bcj_lzma2_blocks.7z", 4},
                      ArchiveKind{"Lzma2OneBlockOnTwoThreads", L"bcj_lzma2.7z", 2},
                      ArchiveKind{"Lzma2BlocksLongerThanTheDictionaryOnTwoThreads", L"bcj_lzma2_long_blocks.7z", 2},
                      ArchiveKind{"Lzma2BlocksLongerThanTheDictionaryOnFourThreads", L"bcj_lzma2_long_blocks.7z", 4},
                      ArchiveKind{"Bcj2OnTwoThreads", L"bcj2.7z", 2}),
    [](const ::testing::TestParamInfo<ArchiveKind>& info) { return std::string(info.param.name); });

// ---- Where the archive comes from, and the target ----

TEST_F(UnpackTest, FindsAResourceByNameInAnyCase) {
  const std::wstring target = Target();
  EXPECT_EQ(RunScript("return Lua_UnCompress7z('App.7z', " + LuaText(target) + ")"), "true");
  EXPECT_EQ(ListTree(target), Reference());
}

TEST_F(UnpackTest, FindsAResourceByNumber) {
  const std::wstring target = Target();
  EXPECT_EQ(RunScript("return Lua_UnCompress7z(7, " + LuaText(target) + ", false)"), "true");
  EXPECT_EQ(ListTree(target), Reference());
}

TEST_F(UnpackTest, TakesATargetThatEndsWithABackslash) {
  const std::wstring target = Target();
  EXPECT_EQ(RunScript("return Lua_UnCompress7z(FIXTURES .. '\\\\copy.7z', " + LuaText(target + L"\\") + ", true)"),
            "true");
  EXPECT_EQ(ListTree(target), Reference());
}

// The leading bytes are exchanged back on the way out of the loaded image, which stays
// as it is: every use of the resource finds a regular archive.
TEST_F(UnpackTest, UnpacksOneResourceAgainAndAgain) {
  EXPECT_EQ(RunScript("return Lua_UnCompress7z('TWICE.7Z', " + LuaText(Target(L"1")) + "), "
                      "Lua_UnCompress7z('TWICE.7Z', " + LuaText(Target(L"2")) + "), "
                      "Lua_UnCompress7z('TWICE.7Z', " + LuaText(Target(L"3")) + ")"),
            "true, true, true");
  for (const wchar_t* target : {L"1", L"2", L"3"}) EXPECT_EQ(ListTree(scratch_ / target), Reference());
}

// The upgrade case: unpacking again into the folder of an earlier run replaces its
// files, the read-only ones included.
TEST_F(UnpackTest, UnpacksAgainOverTheReadOnlyFilesOfAnEarlierRun) {
  const std::wstring target = Target();
  const std::string unpack = "return Lua_UnCompress7z(FIXTURES .. '\\\\bcj_lzma2.7z', " + LuaText(target) + ", true)";
  ASSERT_EQ(RunScript(unpack), "true");
  const std::wstring readOnly = target + L"\\readonly.txt";
  ASSERT_NE(GetFileAttributesW(readOnly.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // The earlier version's bytes, read-only as its unpacking left them.
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
  zultest::WriteFileText(readOnly, "an earlier version\n");
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(RunScript(unpack), "true");
  EXPECT_EQ(ListTree(target), Reference());
}

TEST_F(UnpackTest, FailsWithoutTargetArchiveOrResource) {
  EXPECT_EQ(RunScript("return Lua_UnCompress7z('APP.7Z', T .. '\\\\none'), Exists(T .. '\\\\none'), "
                      "Lua_UnCompress7z(T .. '\\\\none.7z', T, true), "
                      "Lua_UnCompress7z('NONE.7Z', T), Lua_UnCompress7z(99, T)"),
            "false, false, false, false, false");
  EXPECT_EQ(ListTree(scratch_.Path()), std::vector<std::string>());
}

// Fewer than two or more than five arguments: nothing is done, and the result is true.
TEST_F(UnpackTest, IgnoresCallsWithTheWrongArgumentCount) {
  EXPECT_EQ(RunScript("local archive = FIXTURES .. '\\\\copy.7z' "
                      "return Lua_UnCompress7z(archive), Lua_UnCompress7z(archive, T, true, nil, nil, nil), "
                      "select('#', Lua_UnCompress7z())"),
            "true, true, 1");
  EXPECT_EQ(ListTree(scratch_.Path()), std::vector<std::string>());
}

// ---- What the script hears ----

TEST_F(UnpackTest, ReportsEachFileOnceAndNoFolder) {
  const std::wstring target = Target();
  const std::string reported = RunScript(
      "local progress = {} "
      "local result = Lua_UnCompress7z(FIXTURES .. '\\\\bcj2.7z', T .. '\\\\target', true, "
      "  function(path) progress[#progress + 1] = path end) "
      "table.sort(progress) "
      "return result, table.concat(progress, '|')");
  EXPECT_EQ(reported, "true, \"" + Joined(ListFiles(target)) + "\"");
}

// A target file that another handle holds without write sharing: the script decides.
struct FileErrorCase {
  const char* name;
  const char* answer;      // the body of onFileError(path, code)
  const char* result;      // what Lua_UnCompress7z returns
  bool replaced;           // the held file got the archive's bytes
  bool restWritten;        // the files after it are there
};

void PrintTo(const FileErrorCase& c, std::ostream* out) { *out << c.name; }

class UnpackFileErrorTest : public UnpackTest, public ::testing::WithParamInterface<FileErrorCase> {};

TEST_P(UnpackFileErrorTest, FollowsTheScriptsAnswer) {
  const FileErrorCase& c = GetParam();
  const std::wstring target = Target();
  CreateDirectoryW((target + L"\\text").c_str(), nullptr);
  const std::wstring held = target + L"\\text\\large.txt";
  zultest::WriteFileText(held, "old");
  // In the archive, text/large.txt comes after a/b/c/deep.txt and before 中文目录/中文文件.txt.
  const std::string script =
      "Codes, Progress = {}, {} "
      "Hold(T .. '\\\\target\\\\text\\\\large.txt', 4) "
      "local result = Lua_UnCompress7z(FIXTURES .. '\\\\bcj_lzma2.7z', T .. '\\\\target', true, "
      "  function(path) Progress[#Progress + 1] = path end, "
      "  function(path, code) Codes[#Codes + 1] = code " + std::string(c.answer) + " end) "
      "Release() "
      "return result, table.concat(Codes, ' '), #Progress";
  const size_t files = ListFiles(Fixture(L"reference")).size();
  const size_t reported = c.replaced ? files : (c.restWritten ? files - 1 : 0);
  const std::string description = RunScript(script);
  EXPECT_EQ(description.substr(0, description.rfind(',')), std::string(c.result) + ", \"32\"");
  if (c.restWritten) {
    EXPECT_EQ(description.substr(description.rfind(',') + 2), std::to_string(reported));
  }
  const std::string expected = zultest::ReadSharedFile(Fixture(L"reference\\text\\large.txt"));
  EXPECT_EQ(zultest::ReadSharedFile(held) == expected, c.replaced);
  EXPECT_EQ(PathExists(target + L"\\中文目录\\中文文件.txt"), c.restWritten);
  EXPECT_TRUE(PathExists(target + L"\\a\\b\\c\\deep.txt"));  // written before it
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UnpackFileErrorTest,
    ::testing::Values(
        // The install script's way: move the file in use aside to a unique temporary
        // name, delete that at the next restart, and try again.
        FileErrorCase{"MoveAsideAndRetry",
                      "local temp = Lua_GetTempFileName(T, 'old') "
                      "local aside = Lua_PathYetAnotherMakeUniqueName(temp) "
                      "local moved = Lua_MoveFile(path, aside) "
                      "Lua_DeleteFileAfterReboot(aside) "
                      "return moved and 0 or 2",
                      "true", true, true},
        FileErrorCase{"LeaveOut", "return 1", "true", false, true},
        FileErrorCase{"Abort", "return 2", "false", false, false},
        // Retrying while the file is still held fails for good.
        FileErrorCase{"RetryInVain", "return 0", "false", false, false}),
    [](const ::testing::TestParamInfo<FileErrorCase>& info) { return std::string(info.param.name); });

// New files are created ahead of the unpacking, never over a file that is there: when
// it stops at a file (here by the script's abort), a file of an entry after it that
// was there before keeps its bytes, and nothing else stays but what was written.
TEST_F(UnpackTest, AnAbortLeavesWhatComesAfterItAsItWas) {
  const std::wstring target = Target();
  CreateDirectoryW((target + L"\\text").c_str(), nullptr);
  CreateDirectoryW((target + L"\\中文目录").c_str(), nullptr);
  zultest::WriteFileText(target + L"\\text\\large.txt", "old");
  zultest::WriteFileText(target + L"\\中文目录\\中文文件.txt", "kept");
  // In the archive, 中文目录/中文文件.txt comes after text/large.txt, which is held.
  const std::string outcome =
      RunScript("local written = 0 "
                "Hold(T .. '\\\\target\\\\text\\\\large.txt', 4) "
                "local result = Lua_UnCompress7z(FIXTURES .. '\\\\bcj_lzma2.7z', T .. '\\\\target', true, "
                "  function(path) written = written + 1 end, function(path, code) return 2 end) "
                "Release() "
                "return result, written");
  const size_t comma = outcome.find(", ");
  ASSERT_NE(comma, std::string::npos) << outcome;
  EXPECT_EQ(outcome.substr(0, comma), "false");
  // The files written before the abort, and the two from before.
  EXPECT_EQ(ListFiles(target).size(), std::stoul(outcome.substr(comma + 2)) + 2);
  EXPECT_EQ(zultest::ReadSharedFile(target + L"\\中文目录\\中文文件.txt"), "kept");
  EXPECT_EQ(zultest::ReadSharedFile(target + L"\\text\\large.txt"), "old");
}

// ---- A disk that fills up ----

// Unpacks `archive` into `target` and expects it to fail part-way: false, every file
// reported before the failure is there whole, and nothing else is, so the file being
// written when it failed is gone.
void ExpectAFailedUnpackToLeaveOnlyReportedFiles(const std::wstring& archive, const std::wstring& target) {
  const std::string result =
      RunScript("local progress = {} "
                "local result = Lua_UnCompress7z(" + LuaText(archive) + ", " + LuaText(target) + ", true, "
                "  function(path) progress[#progress + 1] = path end) "
                "table.sort(progress) "
                "return result, table.concat(progress, '|')");
  ASSERT_EQ(result.substr(0, 7), "false, ");
  EXPECT_EQ("\"" + Joined(ListFiles(target)) + "\"", result.substr(7));
  for (const std::string& line : ListTree(target))
    EXPECT_NE(std::find(Reference().begin(), Reference().end(), line), Reference().end()) << line;
}

// The fixture archive into `target`, which cannot take all of it.
void ExpectAnUnpackingCutShortByTheDisk(const std::wstring& target) {
  ExpectAFailedUnpackToLeaveOnlyReportedFiles(Fixture(L"bcj_lzma2.7z"), target);
  const std::vector<std::string> files = ListFiles(target);
  EXPECT_GT(files.size(), 1u);
  EXPECT_LT(files.size(), ListFiles(Fixture(L"reference")).size());
}

unsigned g_writesLeft = 0;

// A disk with room for a number of writes: then it is full.
BOOL WINAPI WriteToAFillingDisk(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  if (g_writesLeft == 0) {
    *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  --g_writesLeft;
  return WriteFile(file, data, size, written, overlapped);
}

TEST_F(UnpackTest, StopsWhenTheDiskIsFull) {
  g_writesLeft = 3;
  SysOverride full(Sys().writeFile, WriteToAFillingDisk);
  ExpectAnUnpackingCutShortByTheDisk(Target());
}

// The same on a real file system that fills up: diskfull_test.sh maps a small one as
// the drive named by ZUL_SMALL_DRIVE and runs this case.
TEST_F(UnpackTest, DISABLED_StopsWhenASmallDriveIsFull) {
  wchar_t drive[8] = {};
  ASSERT_EQ(GetEnvironmentVariableW(L"ZUL_SMALL_DRIVE", drive, 8), 2u);
  const std::wstring target = std::wstring(drive) + L"\\target";
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  ExpectAnUnpackingCutShortByTheDisk(target);
}

// ---- Archives that must not be trusted ----

// Names that lead out of the target: the archive is refused before anything is written.
TEST_F(UnpackTest, RefusesEntriesThatLeaveTheTarget) {
  const std::wstring target = Target(L"inner\\target");
  CreateDirectoryW((scratch_ / L"inner").c_str(), nullptr);
  CreateDirectoryW(target.c_str(), nullptr);
  for (int i = 1; i <= 6; ++i) {
    const std::wstring archive = Fixture(L"evil" + std::to_wstring(i) + L".7z");
    EXPECT_EQ(RunScript("return Lua_UnCompress7z(" + LuaText(archive) + ", " + LuaText(target) + ", true)"), "false")
        << WideToUtf8(archive);
  }
  std::vector<std::string> left;
  for (const std::string& line : ListTree(scratch_.Path())) left.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(left, std::vector<std::string>({"\\inner", "\\inner\\target"}));
  EXPECT_FALSE(PathExists(L"C:\\evil.txt"));
}

TEST_F(UnpackTest, RefusesDamagedArchivesWithoutHarm) {
  const std::string archive = zultest::ReadSharedFile(Fixture(L"bcj_lzma2.7z"));
  ASSERT_GT(archive.size(), 200u);
  std::string flipped = archive;
  flipped[40] = static_cast<char>(flipped[40] ^ 0x10);  // inside the packed data
  const std::vector<std::pair<std::wstring, std::string>> damaged = {
      {L"truncated.7z", archive.substr(0, archive.size() - 30)},
      {L"flipped.7z", flipped},
      {L"text.7z", "not an archive at all"},
      {L"empty.7z", ""}};
  const std::wstring inputs = Target(L"inputs");
  for (const auto& item : damaged) {
    zultest::WriteFileText(inputs + L"\\" + item.first, item.second);
    const std::wstring target = Target(L"out_" + item.first);
    EXPECT_EQ(RunScript("return Lua_UnCompress7z(" + LuaText(inputs + L"\\" + item.first) + ", " + LuaText(target) +
                        ", true)"),
              "false")
        << WideToUtf8(item.first);
    // Whatever came out, it is no file of a wrong content.
    for (const std::string& line : ListTree(target))
      EXPECT_NE(std::find(Reference().begin(), Reference().end(), line), Reference().end()) << line;
  }
}

// ---- Resources to files ----

TEST_F(UnpackTest, ExtractsResourcesUnchanged) {
  EXPECT_EQ(RunScript("return Lua_ExtractResource('LUA', 'FILESTEST.BIN', T .. '\\\\named.bin'), "
                      "Lua_ExtractResource('lua', 8, T .. '\\\\numbered.bin'), "
                      "Lua_ExtractResource('LUA', 'FILESTEST.BIN', T .. '\\\\none\\\\x.bin'), "
                      "Lua_ExtractResource('LUA', 'NONE', T .. '\\\\x.bin'), Exists(T .. '\\\\x.bin')"),
            "true, true, false, false, false");
  EXPECT_EQ(zultest::ReadSharedFile(scratch_ / L"named.bin"), zultest::ReadSharedFile(Fixture(L"tree\\text\\large.txt")));
  EXPECT_EQ(zultest::ReadSharedFile(scratch_ / L"numbered.bin"), zultest::ReadSharedFile(Fixture(L"tree\\bin\\program.dll")));
}

// A "_7Z" resource reaches the file as a regular archive, the second time too.
TEST_F(UnpackTest, ExtractsAnArchiveResourceAsARegularArchive) {
  EXPECT_EQ(RunScript("return Lua_ExtractResource('_7Z', 'EXTRACT.7Z', T .. '\\\\first.7z'), "
                      "Lua_ExtractResource('_7Z', 'EXTRACT.7Z', T .. '\\\\second.7z')"),
            "true, true");
  const std::string archive = zultest::ReadSharedFile(Fixture(L"copy.7z"));
  EXPECT_EQ(zultest::ReadSharedFile(scratch_ / L"first.7z"), archive);
  EXPECT_EQ(zultest::ReadSharedFile(scratch_ / L"second.7z"), archive);
}

}  // namespace

namespace {

// The decoder's allocator running dry from each of its allocations in turn: the unpack
// reports false, with no crash and no hang, until the archive needs no more than
// the allocations that succeed.
TEST_F(UnpackTest, ADecoderThatRunsOutOfMemoryFailsTheUnpack) {
  unsigned refused = 0;
  for (unsigned nth = 1; nth < 200; ++nth) {
    const std::wstring target = Target(L"dry" + std::to_wstring(nth));
    ScopedAllocationFailure dry(AllocationSite::kDecoder, nth);
    const std::string result =
        RunScript("return Lua_UnCompress7z(FIXTURES .. '\\\\bcj_lzma2.7z', " + LuaText(target) + ", true)");
    if (!dry.Failed()) {
      EXPECT_EQ(result, "true");
      EXPECT_EQ(ListTree(target), Reference());
      break;
    }
    ++refused;
    EXPECT_EQ(result, "false") << "allocation " << nth;
  }
  EXPECT_GT(refused, 0u);
}

}  // namespace

namespace {

// ---- Decoding threads and the writing thread ----

// A byte changed in the first, a middle or the last block (blocks within the dictionary
// or longer): on one thread or several, the call returns false and no file of a wrong
// content stays behind (the one being written when the damage shows is removed).
TEST_F(UnpackTest, ADamagedBlockFailsTheUnpackWithoutHarm) {
  const std::wstring inputs = Target(L"inputs");
  for (const wchar_t* fixture : {L"bcj_lzma2_blocks.7z", L"bcj_lzma2_long_blocks.7z"}) {
    const std::string archive = zultest::ReadSharedFile(Fixture(fixture));
    ASSERT_GT(archive.size(), 4000u);
    for (const size_t position : {size_t{40}, archive.size() / 3, archive.size() * 2 / 3}) {
      std::string damaged = archive;
      damaged[position] = static_cast<char>(damaged[position] ^ 0x55);
      const std::wstring name = std::wstring(fixture, wcslen(fixture) - 3) + L"_" + std::to_wstring(position);
      const std::wstring input = inputs + L"\\" + name + L".7z";
      zultest::WriteFileText(input, damaged);
      for (const unsigned count : {1u, 2u}) {
        ScopedDecoderThreads threads(count);
        const std::wstring target = Target(L"out_" + name + L"_" + std::to_wstring(count));
        EXPECT_EQ(RunScript("return Lua_UnCompress7z(" + LuaText(input) + ", " + LuaText(target) + ", true)"), "false")
            << "byte " << position << ", threads " << count;
        for (const std::string& line : ListTree(target))
          EXPECT_NE(std::find(Reference().begin(), Reference().end(), line), Reference().end())
              << line << " (byte " << position << ", threads " << count << ")";
      }
    }
  }
}

// A write that fails on the writing thread fails the call; the files written before it
// stay, the one it was writing and those after it are gone.
TEST_F(UnpackTest, AFailedWriteFailsTheUnpackAndRemovesItsFile) {
  for (const unsigned allowed : {0u, 3u}) {
    const std::wstring target = Target(L"full" + std::to_wstring(allowed));
    g_writesLeft = allowed;
    SysOverride full(Sys().writeFile, WriteToAFillingDisk);
    EXPECT_EQ(RunScript("return Lua_UnCompress7z(" + LuaText(Fixture(L"bcj_lzma2_blocks.7z")) + ", " +
                        LuaText(target) + ", true)"),
              "false");
    size_t files = 0;
    for (const std::string& line : ListTree(target)) {
      EXPECT_NE(std::find(Reference().begin(), Reference().end(), line), Reference().end()) << line;
      files += line.find(" dir") == std::string::npos;
    }
    EXPECT_LT(files, ListFiles(Fixture(L"reference")).size());
  }
}

uintptr_t __cdecl RefusedThread(void*, unsigned, _beginthreadex_proc_type, void*, unsigned, unsigned*) {
  errno = EAGAIN;
  return 0;
}

// Without threads of its own the unpacking decodes and writes on the calling thread.
TEST_F(UnpackTest, UnpacksOnTheCallingThreadWhenNoThreadStarts) {
  ScopedDecoderThreads threads(2);
  SysOverride refused(Sys().beginThreadEx, RefusedThread);
  const std::wstring target = Target();
  EXPECT_EQ(RunScript("return Lua_UnCompress7z(" + LuaText(Fixture(L"bcj_lzma2_blocks.7z")) + ", " +
                      LuaText(target) + ", true)"),
            "true");
  EXPECT_EQ(ListTree(target), Reference());
}

}  // namespace

namespace {

// ---- A file whose bytes decode but do not match its CRC ----

// `archive` with one 32-bit value of its header (stored uncompressed) replaced, and the
// checksums of the header and of the start header made right again: the archive opens
// and decodes, and only the value says something wrong.
std::string WithHeaderValueReplaced(const std::string& archive, UInt32 from, UInt32 to) {
  CrcGenerateTable();
  auto readUInt = [&archive](size_t at, int bytes) {
    UInt64 value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<Byte>(archive[at + i]);
    return value;
  };
  auto writeUInt32 = [](std::string& bytes, size_t at, UInt32 value) {
    for (int i = 0; i < 4; ++i, value >>= 8) bytes[at + i] = static_cast<char>(value & 0xFF);
  };
  // Start header: signature (6), version (2), its CRC (4), next header offset (8) and
  // size (8) and CRC (4); the next header follows the packed streams.
  const size_t header = 32 + static_cast<size_t>(readUInt(12, 8));
  const size_t headerSize = static_cast<size_t>(readUInt(20, 8));
  std::string value(4, '\0');
  writeUInt32(value, 0, from);
  const std::string headerBytes = archive.substr(header, headerSize);
  const size_t at = headerBytes.find(value);
  if (at == std::string::npos || headerBytes.find(value, at + 1) != std::string::npos) return std::string();
  std::string changed = archive;
  writeUInt32(changed, header + at, to);
  writeUInt32(changed, 28, CrcCalc(changed.data() + header, headerSize));
  writeUInt32(changed, 8, CrcCalc(changed.data() + 12, 20));
  return changed;
}

struct CrcCase {
  const char* name;
  const wchar_t* archive;
  unsigned threads;
  bool recordChanged;  // the CRC recorded in the header, else a byte of the stored file
};

void PrintTo(const CrcCase& c, std::ostream* out) { *out << c.name; }

class UnpackCrcTest : public UnpackTest, public ::testing::WithParamInterface<CrcCase> {};

// text/large.txt decodes in full, but to bytes other than its recorded CRC says: the
// call returns false, the file is removed once written, the files before it stay as
// they are and were reported, and nothing after it is written.
TEST_P(UnpackCrcTest, RemovesTheFileAndFailsTheUnpack) {
  const CrcCase& c = GetParam();
  const std::string large = zultest::ReadSharedFile(Fixture(L"reference\\text\\large.txt"));
  const std::string archive = zultest::ReadSharedFile(Fixture(c.archive));
  std::string damaged;
  if (c.recordChanged) {
    CrcGenerateTable();
    const UInt32 crc = CrcCalc(large.data(), large.size());
    damaged = WithHeaderValueReplaced(archive, crc, crc ^ 0x00010000);
  } else {
    // Stored as it is: one byte of a line in the middle.
    const size_t at = archive.find("line 3000: ");
    ASSERT_NE(at, std::string::npos);
    damaged = archive;
    damaged[at + 5] = '4';
  }
  ASSERT_FALSE(damaged.empty()) << "the CRC of large.txt is not once in the header";
  const std::wstring input = Target(L"inputs") + L"\\damaged.7z";
  zultest::WriteFileText(input, damaged);
  ScopedDecoderThreads threads(c.threads);
  const std::wstring target = Target();
  ExpectAFailedUnpackToLeaveOnlyReportedFiles(input, target);
  EXPECT_FALSE(PathExists(target + L"\\text\\large.txt"));
  EXPECT_TRUE(PathExists(target + L"\\a\\b\\c\\deep.txt"));  // before it in the archive
  EXPECT_FALSE(PathExists(target + L"\\中文目录\\中文文件.txt"));  // after it
}

INSTANTIATE_TEST_SUITE_P(
    Crc, UnpackCrcTest,
    ::testing::Values(CrcCase{"CopyWithAChangedByte", L"copy.7z", 0, false},
                      CrcCase{"CopyWithAChangedRecord", L"copy_plain_header.7z", 0, true},
                      // The file spans several blocks; the mismatch shows after its last.
                      CrcCase{"Lzma2BlocksOnOneThread", L"bcj_lzma2_blocks_plain_header.7z", 1, true},
                      CrcCase{"Lzma2BlocksOnTwoThreads", L"bcj_lzma2_blocks_plain_header.7z", 2, true},
                      CrcCase{"Lzma2BlocksOnFourThreads", L"bcj_lzma2_blocks_plain_header.7z", 4, true}),
    [](const ::testing::TestParamInfo<CrcCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- Folders' times and attributes ----

struct AttributeCall {
  std::wstring path;
  DWORD attributes;
};
std::vector<AttributeCall> g_attributeCalls;

BOOL WINAPI RecordedSetFileAttributes(LPCWSTR path, DWORD attributes) {
  g_attributeCalls.push_back({path, attributes});
  return SetFileAttributesW(path, attributes);
}

// The archive says a/b is hidden and read-only: it gets both once the files inside it
// are written, and keeps its time. Wine ignores the read-only flag on folders (Windows
// keeps it), so the call that sets it is what the test sees; the hidden flag Wine keeps.
TEST_F(UnpackTest, GivesFoldersTheirAttributesAfterTheirFiles) {
  const UInt32 mode750Folder = 0x41E88000 | FILE_ATTRIBUTE_DIRECTORY;  // Unix mode in the high half
  const std::string archive = WithHeaderValueReplaced(
      zultest::ReadSharedFile(Fixture(L"bcj_lzma2_blocks_plain_header.7z")), mode750Folder,
      mode750Folder | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  ASSERT_FALSE(archive.empty()) << "the attributes of a/b are not once in the header";
  const std::wstring input = Target(L"inputs") + L"\\hidden.7z";
  zultest::WriteFileText(input, archive);
  const std::wstring target = Target();
  g_attributeCalls.clear();
  {
    SysOverride recorded(Sys().setFileAttributes, RecordedSetFileAttributes);
    EXPECT_EQ(RunScript("return Lua_UnCompress7z(" + LuaText(input) + ", " + LuaText(target) + ", true)"), "true");
  }
  const std::wstring folder = target + L"\\a\\b";
  const auto call = std::find_if(g_attributeCalls.begin(), g_attributeCalls.end(),
                                 [&](const AttributeCall& c) { return c.path == folder; });
  ASSERT_NE(call, g_attributeCalls.end());
  EXPECT_EQ(call->attributes, DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY});
  // After the last file's attributes: every file below it is written by then.
  EXPECT_TRUE(std::none_of(call, g_attributeCalls.end(), [](const AttributeCall& c) {
    return (c.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }));
  std::vector<std::string> expected = Reference();
  for (std::string& line : expected)
    if (line.compare(0, 5, "\\a\\b ") == 0) line += " hidden";
  EXPECT_EQ(ListTree(target), expected);
}

}  // namespace
