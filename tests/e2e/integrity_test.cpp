// A damaged installer leaves nothing written: installers packed with the payload's
// digest record, then damaged as a download can be (bytes flipped, the payload cut short
// or gone, the record altered), and run as a user runs them. Outside an install
// transaction the payload is refused before its first file; inside one it is checked
// while it is unpacked, and what the unpacking wrote is undone at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "e2esupport.h"
#include "foldersnapshot.h"
#include "utility/zularchive/payloaddigest.h"
#include "qvbase/base/exitcodes.h"
#include "qvbase/base/textconv.h"

namespace {

const std::wstring kFixtures = ZUL_FILES_FIXTURES;
constexpr size_t kRecordSize = 48;

std::string Archive() { return zultest::ReadFileText(kFixtures + L"\\bcj_lzma2.7z"); }

// The archive as the packer stores it.
std::string Stored() {
  std::string stored = Archive();
  std::swap(stored[0], stored[1]);
  return stored;
}

// Where `part` starts in the file `path`, which must hold it once.
size_t OffsetIn(const std::string& file, const std::string& part) {
  const size_t at = file.find(part);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(file.find(part, at + 1), std::string::npos);
  return at;
}

void FlipByteAt(const std::wstring& exe, size_t offset) {
  std::string file = zultest::ReadFileText(exe);
  ASSERT_LT(offset, file.size());
  file[offset] = static_cast<char>(file[offset] ^ 0x5A);
  ASSERT_TRUE(zultest::WriteFileText(exe, file));
}

// Flips the byte at `offset` of the stored payload inside the installer file.
void FlipPayloadByte(const std::wstring& exe, size_t offset) {
  const size_t payload = OffsetIn(zultest::ReadFileText(exe), Stored());
  FlipByteAt(exe, payload + offset);
}

// The first 16 bytes of the payload's digest record: magic, version and archive size.
std::string RecordHead() {
  std::string head("ZULD\1\0\0\0", 8);
  for (UInt64 size = Archive().size(), i = 0; i < 8; ++i, size >>= 8) head += static_cast<char>(size & 0xFF);
  return head;
}

size_t RecordOffset(const std::wstring& exe) { return OffsetIn(zultest::ReadFileText(exe), RecordHead()); }

// Writes resources into `exe` as the packer does, without its additions.
void WriteResources(const std::wstring& exe, const std::vector<PackedResource>& resources) {
  HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
  ASSERT_NE(update, nullptr);
  BOOL updated = TRUE;
  for (const PackedResource& resource : resources) {
    updated = updated && UpdateResourceW(update, resource.type.c_str(), resource.name.c_str(),
                                         MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                         const_cast<char*>(resource.data.data()), static_cast<DWORD>(resource.data.size()));
  }
  EXPECT_TRUE(EndUpdateResourceW(update, !updated));
  ASSERT_TRUE(updated);
}

PackedResource Resource(const wchar_t* type, const std::string& data) {
  return PackedResource{type, L"APP.7Z", std::vector<char>(data.begin(), data.end())};
}

// What a digest record of the stored payload holds.
std::string Record() {
  const std::string stored = Stored();
  const std::vector<Byte> record = MakeDigestRecord(reinterpret_cast<const Byte*>(stored.data()), stored.size());
  return std::string(record.begin(), record.end());
}

// How the installer is made: by the packer, or by hand with the payload or its record left out.
enum class Packing { kPacker, kWithoutRecord, kWithoutPayload };

// Where the script unpacks: in its first event, outside the install transaction (it
// then reports the number of files written and ends the process with 3), or inside it
// (it then goes on to the commit, whatever the unpacking returned).
enum class Unpacking { kBeforeTransaction, kInTransaction };

struct Installer {
  zultest::CTempFolder folder{L"e2e_integrity"};
  std::wstring target = folder.File(L"app");
  std::wstring exe;

  explicit Installer(Packing packing = Packing::kPacker, Unpacking where = Unpacking::kBeforeTransaction) {
    const bool before = where == Unpacking::kBeforeTransaction;
    const std::string script = e2e::RecordingScript(
        folder.File(L"report.txt"),
        "function ZULSE_BeforeInit()\n"
        "  Lua_CreateDirectory(global_install_path)\n" +
            std::string(before ? "" : "end\nfunction ZULSE_OnInstall()\n") +
            "  local files = 0\n"
            "  local result = Lua_UnCompress7z('APP.7Z', global_install_path, false, function() files = files + 1 end)\n" +
            (before ? "  Report('unpacked', tostring(result), files)\n  os.exit(3)\n"
                    : "  Report('unpacked', tostring(result))\n") +
            "end\n");
    std::vector<PackedResource> resources = {zultest::LuaChunk(L"GLOBAL_VAR.LUAC", e2e::ConfigScript(target)),
                                             zultest::LuaChunk(L"INSTSCRIPT.LUAC", script)};
    if (packing == Packing::kPacker) {
      resources.push_back(Resource(L"_7Z", Archive()));
      const zultest::BuiltInstaller built = zultest::BuildInstaller(ZUL_ENGINE_EXE, folder, resources);
      EXPECT_EQ(built.error, L"");
      exe = built.path;
      return;
    }
    resources.push_back(packing == Packing::kWithoutRecord ? Resource(L"_7Z", Stored())
                                                           : Resource(kPayloadDigestType, Record()));
    exe = folder.File(L"byhand.exe");
    EXPECT_TRUE(CopyFileW(ZUL_ENGINE_EXE, exe.c_str(), FALSE));
    SetFileAttributesW(exe.c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteResources(exe, resources);
  }

  // The payload holds read-only files, which would keep the folder from being removed
  // and leave it to a later process with the same id.
  ~Installer() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target, ignored))
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  std::vector<std::string> Report() const { return e2e::ReportLines(folder.File(L"report.txt")); }
  // The script's "unpacked" lines, without the lines of the install's other events.
  std::vector<std::string> Unpacked() const {
    std::vector<std::string> lines;
    for (const std::string& line : Report())
      if (line.compare(0, 9, "unpacked ") == 0) lines.push_back(line);
    return lines;
  }
  // The files and folders in the target.
  size_t TargetEntries() const {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((target + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    size_t count = 0;
    do count += wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0;
    while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
  }
};

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) text += {kDigits[byte >> 4], kDigits[byte & 15]};
  return text;
}

// The trace line of a payload whose bytes do not match the record: the record's digest
// as expected, another one as found.
void ExpectMismatchTrace(const zultest::TracedRun& run, const std::string& recorded) {
  const std::string prefix = "qk Fun:Lua_UnCompress7z, Description: payload APP.7Z is damaged: SHA-256 expected " +
                             Hex(recorded) + ", found ";
  bool seen = false;
  for (const std::string& line : run.traceLines) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string found = line.substr(prefix.size(), 64);
    EXPECT_EQ(line.substr(prefix.size() + 64), ".\r\n");
    EXPECT_NE(found, Hex(recorded));
    EXPECT_EQ(found.find_first_not_of("0123456789abcdef"), std::string::npos) << found;
    seen = true;
  }
  EXPECT_TRUE(seen) << "no mismatch line in the trace";
}

// ---- Damaged while unpacking: the script's call fails, nothing is written ----

struct DamagedPayload {
  const char* name;
  std::function<void(const std::wstring& exe)> damage;
};

void PrintTo(const DamagedPayload& item, std::ostream* out) { *out << item.name; }

class DamagedPayloadTest : public ::testing::TestWithParam<DamagedPayload> {};

TEST_P(DamagedPayloadTest, IsRefusedWithNothingWritten) {
  Installer installer;
  GetParam().damage(installer.exe);

  const zultest::TracedRun run = e2e::RunInstaller(installer.exe, L"/InstallSlience true");
  EXPECT_EQ(run.exitCode, 3u);
  EXPECT_EQ(installer.Report(), std::vector<std::string>({"unpacked false 0"}));
  EXPECT_EQ(installer.TargetEntries(), 0u);
  ExpectMismatchTrace(run, zultest::ReadFileText(installer.exe).substr(RecordOffset(installer.exe) + 16, 32));
  EXPECT_TRUE(e2e::ContainsInOrder(run.traceLines, {"qk Fun:Lua_UnCompress7z, Description: UnCompress failed.!\r\n"}));
}

// An update inside the transaction: the old version's file that the payload replaces
// and a file of the user's. The script goes on to the commit after the failed call: the
// unpacking has undone its own writes already, so the folder is as it was.
TEST_P(DamagedPayloadTest, InsideTheTransactionUndoesItsWritesAtOnce) {
  Installer installer(Packing::kPacker, Unpacking::kInTransaction);
  GetParam().damage(installer.exe);
  ASSERT_TRUE(CreateDirectoryW(installer.target.c_str(), nullptr));
  for (const wchar_t* folder : {L"\\a", L"\\a\\b", L"\\a\\b\\c"})
    ASSERT_TRUE(CreateDirectoryW((installer.target + folder).c_str(), nullptr));
  ASSERT_TRUE(zultest::WriteFileText(installer.target + L"\\a\\b\\c\\deep.txt", "old version"));
  ASSERT_TRUE(zultest::WriteFileText(installer.target + L"\\mine.txt", "the user's"));
  const zultest::FolderSnapshot before = zultest::SnapshotFolder(installer.target);

  const zultest::TracedRun run = e2e::RunInstaller(installer.exe, L"/InstallSlience true");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(installer.Unpacked(), std::vector<std::string>({"unpacked false"}));
  EXPECT_EQ(zultest::SnapshotFolder(installer.target), before);
  ExpectMismatchTrace(run, zultest::ReadFileText(installer.exe).substr(RecordOffset(installer.exe) + 16, 32));
  const std::vector<std::string> trace = e2e::EngineTrace(run);
  bool undone = false;
  for (const std::string& line : trace)
    undone = undone || (line.find("qk Rolled back: ") == 0 && line.find(" 0 not undone (the payload is damaged)") != std::string::npos);
  EXPECT_TRUE(undone) << "no rollback of the unpacking's writes in the trace";
  EXPECT_TRUE(e2e::ContainsInOrder(trace, {"qk Fun:Lua_UnCompress7z, Description: UnCompress failed.!\r\n",
                                           "qk Install transaction: committed.\r\n"}));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedPayloadTest,
    ::testing::Values(
        DamagedPayload{"ByteFlippedAtTheStart", [](const std::wstring& exe) { FlipPayloadByte(exe, 0); }},
        DamagedPayload{"ByteFlippedInTheMiddle",
                       [](const std::wstring& exe) { FlipPayloadByte(exe, Stored().size() / 2); }},
        DamagedPayload{"ByteFlippedAtTheEnd",
                       [](const std::wstring& exe) { FlipPayloadByte(exe, Stored().size() - 1); }},
        DamagedPayload{"RecordedDigestAltered",
                       [](const std::wstring& exe) { FlipByteAt(exe, RecordOffset(exe) + 16 + 17); }}),
    [](const ::testing::TestParamInfo<DamagedPayload>& info) { return std::string(info.param.name); });

// ---- Damage seen at start-up: refused before any event or view ----

struct DamagedFile {
  const char* name;
  std::function<void(const std::wstring& exe)> damage;  // none: packed without the payload
  std::function<std::string()> trace;  // the start-up line after "qk Installer damaged: "
};

void PrintTo(const DamagedFile& item, std::ostream* out) { *out << item.name; }

class DamagedFileTest : public ::testing::TestWithParam<DamagedFile> {};

TEST_P(DamagedFileTest, IsRefusedAtStartUp) {
  Installer installer(GetParam().damage ? Packing::kPacker : Packing::kWithoutPayload);
  if (GetParam().damage) GetParam().damage(installer.exe);
  const std::string line = "qk Installer damaged: " + GetParam().trace() + ".\r\n";

  const zultest::TracedRun silent = e2e::RunInstaller(installer.exe, L"/InstallSlience true");
  EXPECT_EQ(silent.exitCode, static_cast<DWORD>(kExitDamagedInstaller));
  EXPECT_TRUE(silent.boxes.empty());
  EXPECT_TRUE(e2e::ContainsInOrder(silent.traceLines, {line}));

  const zultest::TracedRun interactive = e2e::RunInstaller(installer.exe, L"");
  EXPECT_EQ(interactive.exitCode, static_cast<DWORD>(kExitDamagedInstaller));
  ASSERT_EQ(interactive.boxes.size(), 1u);
  EXPECT_EQ(interactive.boxes[0].text, L"安装程序已损坏，请重新下载后再安装。");
  EXPECT_TRUE(e2e::ContainsInOrder(interactive.traceLines, {line}));

  EXPECT_TRUE(installer.Report().empty()) << "an event ran";
  EXPECT_EQ(installer.TargetEntries(), 0u);
}

constexpr size_t kCut = 100;

void CutPayloadShort(const std::wstring& exe) {
  const std::string stored = Stored();
  const std::string cut = stored.substr(0, stored.size() - kCut);
  WriteResources(exe, {Resource(L"_7Z", cut)});
}

std::string CutShortTrace() {
  const size_t size = Stored().size();
  return "payload APP.7Z is " + std::to_string(size - kCut) + " bytes, expected " + std::to_string(size);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedFileTest,
    ::testing::Values(
        DamagedFile{"PayloadCutShort", CutPayloadShort, CutShortTrace},
        DamagedFile{"PayloadMissing", nullptr, [] { return std::string("payload APP.7Z is missing"); }},
        DamagedFile{"RecordUnreadable", [](const std::wstring& exe) { FlipByteAt(exe, RecordOffset(exe)); },
                    [] { return std::string("the digest record of payload APP.7Z is unreadable"); }}),
    [](const ::testing::TestParamInfo<DamagedFile>& info) { return std::string(info.param.name); });

// ---- Intact, and packed before digests existed ----

TEST(PayloadIntegrity, AnIntactInstallerInstalls) {
  for (const Unpacking where : {Unpacking::kBeforeTransaction, Unpacking::kInTransaction}) {
    const bool before = where == Unpacking::kBeforeTransaction;
    SCOPED_TRACE(before ? "before the transaction" : "in the transaction");
    Installer installer(Packing::kPacker, where);
    const zultest::TracedRun run = e2e::RunInstaller(installer.exe, L"/InstallSlience true");
    EXPECT_EQ(run.exitCode, before ? 3u : 0u);
    EXPECT_EQ(installer.Unpacked(), std::vector<std::string>({before ? "unpacked true 7" : "unpacked true"}));
    EXPECT_EQ(zultest::ReadFileText(installer.target + L"\\a\\b\\c\\deep.txt"),
              zultest::ReadFileText(kFixtures + L"\\reference\\a\\b\\c\\deep.txt"));
  }
}

// An installer packed before digest records existed unpacks as it always did.
TEST(PayloadIntegrity, AnInstallerWithoutDigestBehavesAsBefore) {
  Installer installer(Packing::kWithoutRecord);
  const zultest::TracedRun run = e2e::RunInstaller(installer.exe, L"/InstallSlience true");
  EXPECT_EQ(run.exitCode, 3u);
  EXPECT_EQ(installer.Report(), std::vector<std::string>({"unpacked true 7"}));
}

// The hash is SHA-256 of the archive the stored bytes stand for: "abc" stored as "bac".
TEST(PayloadIntegrity, HashesTheArchiveNotTheStoredBytes) {
  const Byte stored[] = {'b', 'a', 'c'};
  Byte sha256[kSha256Size];
  ASSERT_TRUE(HashPayload(stored, sizeof stored, sha256));
  EXPECT_EQ(DigestText(sha256), L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::vector<Byte> record = MakeDigestRecord(stored, sizeof stored);
  PayloadDigest digest;
  ASSERT_TRUE(ParseDigestRecord(record.data(), record.size(), &digest));
  EXPECT_EQ(digest.size, 3u);
  EXPECT_EQ(DigestText(digest.sha256), DigestText(sha256));
  EXPECT_EQ(record.size(), kRecordSize);
}

}  // namespace
