#include "extractarchive.h"

#include <algorithm>
#include <cwctype>
#include <new>
#include <vector>

#include "7z.h"
#include "7zCrc.h"
#include "filewriter.h"
#include "folderstream.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "utility/zultransaction/installtransaction.h"

namespace {

constexpr size_t kLookBufferSize = 1 << 14;
constexpr UInt32 kNoFolder = static_cast<UInt32>(-1);

bool IsDeviceName(std::wstring component) {
  component = component.substr(0, component.find(L'.'));
  std::transform(component.begin(), component.end(), component.begin(), towupper);
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kDevices)
    if (component == device) return true;
  const bool numbered =
      component.size() == 4 && (component.compare(0, 3, L"COM") == 0 || component.compare(0, 3, L"LPT") == 0);
  return numbered && iswdigit(component[3]);
}

class CArchiveExtractor {
 public:
  CArchiveExtractor(ISeekInStreamPtr stream, const std::wstring& target, const UnpackProgress& onProgress,
                    const UnpackFileError& onFileError)
      : stream_(stream), target_(target), onProgress_(onProgress), onFileError_(onFileError),
        lookBuffer_(kLookBufferSize), scratch_(kLookBufferSize) {
    SzArEx_Init(&db_);
  }
  ~CArchiveExtractor() { SzArEx_Free(&db_, &kCHeap); }
  CArchiveExtractor(const CArchiveExtractor&) = delete;
  CArchiveExtractor& operator=(const CArchiveExtractor&) = delete;

  SRes Run() {
    CLookToRead2 look = {};
    LookToRead2_CreateVTable(&look, False);
    look.buf = lookBuffer_.data();
    look.bufSize = lookBuffer_.size();
    look.realStream = stream_;
    LookToRead2_INIT(&look);
    CrcGenerateTable();
    SRes result = SzArEx_Open(&db_, &look.vt, &kCHeap, &kCHeap);
    // An archive with one bad name is refused as a whole, before anything is written.
    for (UInt32 i = 0; result == SZ_OK && i < db_.NumFiles; ++i)
      if (!IsContainedEntryName(EntryName(i))) result = SZ_ERROR_DATA;
    writer_.Start();
    // The user's cancel stops the unpacking between files; the run ends at the next safe
    // point after it, when every file written here is closed.
    CInstallTransaction::CCancelHold hold;
    CInstallTransaction& transaction = CInstallTransaction::Instance();
    for (UInt32 i = 0; result == SZ_OK && i < db_.NumFiles; ++i)
      result = transaction.CancelRequested() ? SZ_ERROR_PROGRESS : ExtractEntry(i);
    // A file is reported once it is written and closed; the last ones after the writer's end.
    if (!writer_.Drain() && result == SZ_OK) result = SZ_ERROR_FAIL;
    ReportFinished();
    FinishFolders();
    return result;
  }

 private:
  std::wstring EntryName(UInt32 index) const {
    const size_t length = SzArEx_GetFileNameUtf16(&db_, index, nullptr);
    std::wstring name(length, L'\0');
    SzArEx_GetFileNameUtf16(&db_, index, reinterpret_cast<UInt16*>(&name[0]));
    name.resize(length ? length - 1 : 0);
    return name;
  }

  // The target, a backslash and the name, with each "/" of the name turned into a
  // backslash once the folder before it exists.
  std::wstring PrepareOutputPath(UInt32 index) const {
    std::wstring path = target_ + L'\\' + EntryName(index);
    for (size_t i = target_.size() + 1; i < path.size(); ++i) {
      if (path[i] != L'/') continue;
      CreateFolder(path.substr(0, i));
      path[i] = L'\\';
    }
    return path;
  }

  // A folder that cannot be journaled is not created: what goes into it then fails.
  static void CreateFolder(const std::wstring& path) {
    if (CInstallTransaction::Instance().BeforeCreateFolder(path)) Sys().createDirectory(path.c_str(), nullptr);
  }

  SRes ExtractEntry(UInt32 index) {
    ReportFinished();
    const std::wstring path = PrepareOutputPath(index);
    if (SzArEx_IsDir(&db_, index)) {
      CreateFolder(path);
      folders_.push_back({index, path});
      return SZ_OK;
    }
    CFileWriter::Output output;
    output.path = path;
    SRes result = CreateOutputFile(path, &output.handle);
    if (result != SZ_OK || output.handle == INVALID_HANDLE_VALUE) return result;  // failed, or left out

    // A file whose data turned out bad is not left behind half written.
    ScopeGuard discard([&] { writer_.Discard(output); });
    result = WriteData(index, output);
    if (result != SZ_OK) {
      DebugTrace(L"Unpacking: %s is removed: %s (error %d).\r\n", path.c_str(),
                 result == SZ_ERROR_CRC ? L"it failed its CRC check" : L"its data cannot be decoded", result);
      return result;
    }
    discard.Dismiss();
    writer_.Finish(output, TimeOf(db_.CTime, index), TimeOf(db_.MTime, index),
                   SzBitWithVals_Check(&db_.Attribs, index) ? WindowsAttributes(db_.Attribs.Vals[index])
                                                            : INVALID_FILE_ATTRIBUTES);
    return SZ_OK;
  }

  // The time the archive holds for the entry, or null.
  static const FILETIME* TimeOf(const CSzBitUi64s& times, UInt32 index) {
    if (!SzBitWithVals_Check(&times, index)) return nullptr;
    static_assert(sizeof(CNtfsFileTime) == sizeof(FILETIME), "both are two 32-bit halves, low first");
    return reinterpret_cast<const FILETIME*>(&times.Vals[index]);
  }

  // Every file written into a folder changes its time, so the folders reached get their
  // times, and then their attributes (read-only, hidden...), once all files are written.
  void FinishFolders() const {
    for (const Folder& folder : folders_) {
      const FILETIME* created = TimeOf(db_.CTime, folder.index);
      const FILETIME* written = TimeOf(db_.MTime, folder.index);
      if (created || written) SetFolderTimes(folder.path, created, written);
      if (SzBitWithVals_Check(&db_.Attribs, folder.index))
        Sys().setFileAttributes(folder.path.c_str(), WindowsAttributes(db_.Attribs.Vals[folder.index]));
    }
  }

  // A folder whose times cannot be set keeps the unpacking's: that is no failure.
  static void SetFolderTimes(const std::wstring& path, const FILETIME* created, const FILETIME* written) {
    HANDLE folder = Sys().createFile(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
      DebugTrace(L"Unpacking: the times of folder %s cannot be set (error %lu).\r\n", path.c_str(), GetLastError());
      return;
    }
    SetFileTime(folder, created, nullptr, written);
    CloseHandle(folder);
  }

  void ReportFinished() {
    for (const std::wstring& path : writer_.TakeFinished())
      if (onProgress_) onProgress_(path.c_str());
  }

  // Archives made on Unix keep the file mode in the high half, marked by 0x8000: only
  // the Windows part is applied.
  static DWORD WindowsAttributes(UInt32 attributes) {
    return (attributes & 0xF0000000) ? attributes & 0x7FFF : attributes;
  }

  // *file stays INVALID_HANDLE_VALUE when the script chose to leave the file out.
  // Inside an install transaction a file in the way is moved aside (attributes and all)
  // before the new one is created.
  SRes CreateOutputFile(const std::wstring& path, HANDLE* file) const {
    for (bool retried = false;; retried = true) {
      if (CInstallTransaction::Instance().BeforeWrite(path)) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
          Sys().setFileAttributes(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        *file = Sys().createFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
      }
      if (*file != INVALID_HANDLE_VALUE) return SZ_OK;
      const DWORD error = GetLastError();
      if (!onFileError_ || retried) return SZ_ERROR_FAIL;
      const int answer = onFileError_(path.c_str(), error);
      if (answer == 1) return SZ_OK;
      if (answer != 0) return SZ_ERROR_FAIL;
    }
  }

  // Streams the entry's bytes from its folder to the writer, checking its CRC.
  SRes WriteData(UInt32 index, const CFileWriter::Output& output) {
    const UInt32 folder = db_.FileToFolder[index];
    if (folder == kNoFolder) return SZ_OK;  // an empty file
    SRes result = SeekToEntry(index, folder);
    UInt32 crc = CRC_INIT_VAL;
    for (UInt64 left = SzArEx_GetFileSize(&db_, index); result == SZ_OK && left != 0;) {
      const size_t size = static_cast<size_t>(std::min<UInt64>(left, CFileWriter::kPieceSize));
      std::vector<Byte> piece = writer_.TakeBuffer(size);
      size_t count = piece.size();
      result = folderStream_.Read(piece.data(), &count);
      if (result != SZ_OK) break;
      if (count != piece.size()) return SZ_ERROR_DATA;
      crc = CrcUpdate(crc, piece.data(), count);
      writer_.Write(output, std::move(piece));
      left -= count;
    }
    if (result == SZ_OK && SzBitWithVals_Check(&db_.CRCs, index) && CRC_GET_DIGEST(crc) != db_.CRCs.Vals[index])
      result = SZ_ERROR_CRC;
    return result;
  }

  // Entries follow their folders' order; the bytes of a file left out are passed over.
  SRes SeekToEntry(UInt32 index, UInt32 folder) {
    const UInt64 offset = db_.UnpackPositions[index] - db_.UnpackPositions[db_.FolderToFile[folder]];
    if (!folderStream_.IsOpen(folder) || folderStream_.Position() > offset) {
      const SRes result = folderStream_.Open(db_, folder, stream_);
      if (result != SZ_OK) return result;
    }
    return folderStream_.Skip(offset - folderStream_.Position(), scratch_.data(), scratch_.size());
  }

  const ISeekInStreamPtr stream_;
  const std::wstring& target_;
  const UnpackProgress& onProgress_;
  const UnpackFileError& onFileError_;
  std::vector<Byte> lookBuffer_;
  std::vector<Byte> scratch_;  // the bytes of files left out
  CSzArEx db_;
  CFolderStream folderStream_;
  CFileWriter writer_;
  struct Folder {
    UInt32 index;
    std::wstring path;
  };
  std::vector<Folder> folders_;  // the folder entries reached, in archive order
};

}  // namespace

SRes ExtractArchive(ISeekInStreamPtr stream, const std::wstring& targetFolder, const UnpackProgress& onProgress,
                    const UnpackFileError& onFileError) {
  try {
    return CArchiveExtractor(stream, targetFolder, onProgress, onFileError).Run();
  } catch (const std::bad_alloc&) {
    return SZ_ERROR_MEM;
  }
}

bool IsContainedEntryName(const std::wstring& name) {
  if (!name.empty() && (name[0] == L'/' || name[0] == L'\\')) return false;
  if (name.find(L':') != std::wstring::npos) return false;
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find_first_of(L"/\\", start), name.size());
    const std::wstring component = name.substr(start, end - start);
    if (!component.empty() && (component.find_first_not_of(L". ") == std::wstring::npos || IsDeviceName(component)))
      return false;
    start = end + 1;
  }
  return true;
}
