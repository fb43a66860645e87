#include "extractarchive.h"

#include <algorithm>
#include <cwctype>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include <psapi.h>

#include "7z.h"
#include "7zCrc.h"
#include "filecreator.h"
#include "filewriter.h"
#include "folderstream.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "utility/zultransaction/installtransaction.h"

namespace {

constexpr size_t kLookBufferSize = 1 << 14;
constexpr UInt32 kNoFolder = static_cast<UInt32>(-1);

// Seconds spent in the unpacking's steps, for the trace line that ends it.
class CStepClock {
 public:
  CStepClock() { QueryPerformanceFrequency(&frequency_); }
  LONGLONG Now() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
  }
  double Seconds(LONGLONG ticks) const { return static_cast<double>(ticks) / frequency_.QuadPart; }

 private:
  LARGE_INTEGER frequency_;
};

// Adds the time from its construction to its end to a step's total.
class CTimedStep {
 public:
  CTimedStep(const CStepClock& clock, LONGLONG* total) : clock_(clock), total_(total), start_(clock.Now()) {}
  ~CTimedStep() { *total_ += clock_.Now() - start_; }
  CTimedStep(const CTimedStep&) = delete;
  CTimedStep& operator=(const CTimedStep&) = delete;

 private:
  const CStepClock& clock_;
  LONGLONG* total_;
  LONGLONG start_;
};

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
    PROCESS_MEMORY_COUNTERS before;
    if (ReadMemoryCounters(&before)) startResident_ = before.WorkingSetSize;
    const LONGLONG start = clock_.Now();
    SRes result = SzArEx_Open(&db_, &look.vt, &kCHeap, &kCHeap);
    // An archive with one bad name is refused as a whole, before anything is written.
    for (UInt32 i = 0; result == SZ_OK && i < db_.NumFiles; ++i)
      if (!IsContainedEntryName(EntryName(i))) result = SZ_ERROR_DATA;
    if (result == SZ_OK) result = PrepareFolders();
    if (result == SZ_OK) StartCreator();
    writer_.Start();
    // The user's cancel stops the unpacking between files; the run ends at the next safe
    // point after it, when every file written here is closed.
    CInstallTransaction::CCancelHold hold;
    CInstallTransaction& transaction = CInstallTransaction::Instance();
    for (UInt32 i = 0; result == SZ_OK && i < db_.NumFiles; ++i)
      result = transaction.CancelRequested() ? SZ_ERROR_PROGRESS : ExtractEntry(i);
    creator_.reset();  // the files it made ahead and no entry took go again
    // A file is reported once it is written and closed; the last ones after the writer's end.
    {
      CTimedStep step(clock_, &writeWait_);
      if (!writer_.Drain() && result == SZ_OK) result = SZ_ERROR_FAIL;
    }
    ReportFinished();
    FinishFolders();
    TraceSteps(clock_.Now() - start);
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

  // Every entry's output path (the target, a backslash and the name with backslashes),
  // and every folder the entries need, each created once, outermost first, before the
  // first file: the transaction journals them and the files in one write.
  // SZ_ERROR_WRITE, with nothing written, when the journal cannot be written.
  SRes PrepareFolders() {
    std::vector<std::wstring> folders, files;
    std::unordered_set<std::wstring> known;
    paths_.reserve(db_.NumFiles);
    for (UInt32 index = 0; index < db_.NumFiles; ++index) {
      std::wstring path = target_ + L'\\' + EntryName(index);
      for (size_t i = target_.size() + 1; i < path.size(); ++i) {
        if (path[i] != L'/' && path[i] != L'\\') continue;
        path[i] = L'\\';
        std::wstring folder = path.substr(0, i);
        if (known.insert(folder).second) folders.push_back(std::move(folder));
      }
      if (!SzArEx_IsDir(&db_, index)) {
        files.push_back(path);
      } else if (known.insert(path).second) {
        folders.push_back(path);
      }
      paths_.push_back(std::move(path));
    }
    if (!CInstallTransaction::Instance().PrepareWrites(folders, files)) {
      DebugTrace(L"Unpacking: the install journal cannot be written (error %lu).\r\n", GetLastError());
      return SZ_ERROR_WRITE;
    }
    CTimedStep step(clock_, &fileCalls_);
    for (const std::wstring& folder : folders) CreateFolder(folder);
    return SZ_OK;
  }

  // The files, in the order their entries come, are created ahead of them.
  void StartCreator() {
    std::vector<const std::wstring*> files;
    for (UInt32 index = 0; index < db_.NumFiles; ++index)
      if (!SzArEx_IsDir(&db_, index)) files.push_back(&paths_[index]);
    creator_ = std::make_unique<CFileCreator>(std::move(files));
    creator_->Start();
  }

  // A folder that cannot be journaled is not created: what goes into it then fails.
  static void CreateFolder(const std::wstring& path) {
    if (CInstallTransaction::Instance().BeforeCreateFolder(path)) Sys().createDirectory(path.c_str(), nullptr);
  }

  SRes ExtractEntry(UInt32 index) {
    ReportFinished();
    const std::wstring& path = paths_[index];
    if (SzArEx_IsDir(&db_, index)) {
      folders_.push_back(index);
      return SZ_OK;
    }
    CFileWriter::Output output;
    output.path = path;
    SRes result = SZ_OK;
    {
      CTimedStep step(clock_, &fileCalls_);
      output.handle = creator_->Take();
      if (output.handle == INVALID_HANDLE_VALUE) result = CreateOutputFile(path, &output.handle);
    }
    if (result != SZ_OK || output.handle == INVALID_HANDLE_VALUE) return result;  // failed, or left out
    ++files_;

    // A file whose data turned out bad is not left behind half written.
    ScopeGuard discard([&] { writer_.Discard(output); });
    result = WriteData(index, output);
    if (result != SZ_OK) {
      DebugTrace(L"Unpacking: %s is removed: %s (error %d).\r\n", path.c_str(),
                 result == SZ_ERROR_CRC ? L"it failed its CRC check" : L"its data cannot be decoded", result);
      return result;
    }
    discard.Dismiss();
    // A new file has the archive attribute already: only others are set.
    DWORD attributes =
        SzBitWithVals_Check(&db_.Attribs, index) ? WindowsAttributes(db_.Attribs.Vals[index]) : INVALID_FILE_ATTRIBUTES;
    if (attributes == FILE_ATTRIBUTE_ARCHIVE) attributes = INVALID_FILE_ATTRIBUTES;
    writer_.Finish(output, TimeOf(db_.CTime, index), TimeOf(db_.MTime, index), attributes);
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
  // A folder's own attribute alone is what it has already.
  void FinishFolders() {
    CTimedStep step(clock_, &fileCalls_);
    for (const UInt32 index : folders_) {
      const std::wstring& path = paths_[index];
      const FILETIME* created = TimeOf(db_.CTime, index);
      const FILETIME* written = TimeOf(db_.MTime, index);
      if (created || written) SetFolderTimes(path, created, written);
      const DWORD attributes =
          SzBitWithVals_Check(&db_.Attribs, index) ? WindowsAttributes(db_.Attribs.Vals[index]) : 0;
      if ((attributes & ~FILE_ATTRIBUTE_DIRECTORY) != 0) Sys().setFileAttributes(path.c_str(), attributes);
    }
  }

  // Where the unpacking's time went: on this thread, waiting for decoded bytes, for the
  // writer's buffers and end, and in the calls that create files and folders; on the
  // writer's thread, in writing and in ending files.
  // And the memory: the process's resident size before and at its peak, and the
  // writer's buffers at most (the decoder traces its own).
  void TraceSteps(LONGLONG total) {
    const CFileWriter::Times writer = writer_.Spent();
    DebugTrace(L"Unpacking: %u files, %I64u bytes in %.3f s; decode wait %.3f s, write wait %.3f s, "
               L"file calls %.3f s; writer thread: writes %.3f s, file ends %.3f s.\r\n",
               files_, bytes_, clock_.Seconds(total), clock_.Seconds(decodeWait_), clock_.Seconds(writeWait_),
               clock_.Seconds(fileCalls_), writer.writeSeconds, writer.finishSeconds);
    PROCESS_MEMORY_COUNTERS now;
    if (ReadMemoryCounters(&now))
      DebugTrace(L"Unpacking: resident %.1f MiB at the start, peak %.1f MiB; writer buffers at most "
                 L"%.1f MiB.\r\n",
                 Mebibytes(startResident_), Mebibytes(now.PeakWorkingSetSize), Mebibytes(writer.peakBytes));
  }

  static double Mebibytes(size_t bytes) { return bytes / 1048576.0; }

  static bool ReadMemoryCounters(PROCESS_MEMORY_COUNTERS* counters) {
    *counters = {};
    counters->cb = sizeof *counters;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), counters, sizeof *counters)) return true;
    DebugTrace(L"Unpacking: K32GetProcessMemoryInfo failed with error %lu.\r\n", GetLastError());
    return false;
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
  // A read-only (or hidden) file in the way, outside a transaction, is found by the
  // refusal and loses its attributes before a second try.
  SRes CreateOutputFile(const std::wstring& path, HANDLE* file) const {
    for (bool retried = false;; retried = true) {
      if (CInstallTransaction::Instance().BeforeWrite(path)) {
        *file = CreateNew(path);
        const DWORD attributes = *file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED
                                     ? GetFileAttributesW(path.c_str())
                                     : INVALID_FILE_ATTRIBUTES;
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            Sys().setFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL))
          *file = CreateNew(path);
      }
      if (*file != INVALID_HANDLE_VALUE) return SZ_OK;
      const DWORD error = GetLastError();
      if (!onFileError_ || retried) return SZ_ERROR_FAIL;
      const int answer = onFileError_(path.c_str(), error);
      if (answer == 1) return SZ_OK;
      if (answer != 0) return SZ_ERROR_FAIL;
    }
  }

  static HANDLE CreateNew(const std::wstring& path) {
    return Sys().createFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // Streams the entry's bytes from its folder to the writer, checking its CRC.
  SRes WriteData(UInt32 index, const CFileWriter::Output& output) {
    const UInt32 folder = db_.FileToFolder[index];
    if (folder == kNoFolder) return SZ_OK;  // an empty file
    SRes result = SeekToEntry(index, folder);
    UInt32 crc = CRC_INIT_VAL;
    for (UInt64 left = SzArEx_GetFileSize(&db_, index); result == SZ_OK && left != 0;) {
      const size_t size = static_cast<size_t>(std::min<UInt64>(left, CFileWriter::kPieceSize));
      std::vector<Byte> piece;
      {
        CTimedStep step(clock_, &writeWait_);
        piece = writer_.TakeBuffer(size);
      }
      size_t count = piece.size();
      {
        CTimedStep step(clock_, &decodeWait_);
        result = folderStream_.Read(piece.data(), &count);
      }
      if (result != SZ_OK) break;
      bytes_ += count;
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
  std::vector<std::wstring> paths_;  // each entry's output path
  std::unique_ptr<CFileCreator> creator_;
  std::vector<UInt32> folders_;      // the folder entries reached, in archive order
  const CStepClock clock_;
  LONGLONG decodeWait_ = 0, writeWait_ = 0, fileCalls_ = 0;
  unsigned files_ = 0;
  UInt64 bytes_ = 0;
  size_t startResident_ = 0;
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
