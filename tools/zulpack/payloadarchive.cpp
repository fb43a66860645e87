/*
 * Writes a 7z archive from a folder tree and extra files without holding any file whole.
 * ListEntries collects folders and files in name order. CFileSequence streams the nonempty files
 * one after another and fills in each CRC; CX86Filter converts that stream, and Encode runs LZMA2
 * over the result into CFileOut. WritePayloadArchive writes a 32-byte zero placeholder, encodes,
 * appends the header that Header builds, then writes the signature header over the placeholder.
 * Header must come after encoding, because the CRCs and the packed size are known only then.
 */
#include "payloadarchive.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "7zCrc.h"
#include "Alloc.h"
#include "Bra.h"
#include "Lzma2Enc.h"
#include "qvbase/base/scopeguard.h"

namespace {

// What 7zz's "-m0=BCJ -m1=LZMA2:d=4m:c=4m" asks for: each 4 MiB block is encoded on its
// own, so the engine's decoder can take blocks side by side.
constexpr UInt32 kBlockSize = UInt32{1} << 22;
// The largest single read from a file, and also the filter's buffer size.
constexpr size_t kReadPiece = size_t{1} << 20;

// One archive item. crc is filled in by CFileSequence, and only for entries that have data.
struct Entry {
  std::wstring name;  // in the archive, '/' between folders
  std::wstring path;  // on disk
  bool folder = false;
  DWORD attributes = 0;
  FILETIME written = {};
  // Zero for folders; an empty file likewise gets no stream in the archive.
  UInt64 size = 0;
  UInt32 crc = 0;
};

std::wstring ErrorText(const std::wstring& path, const wchar_t* what, DWORD error) {
  return path + L": " + what + L" (error " + std::to_wstring(error) + L")";
}

// Every folder and file below `folder`, each folder before what it holds, by name.
void ListEntries(const std::wstring& folder, const std::wstring& prefix, std::vector<Entry>& entries) {
  WIN32_FIND_DATAW found;
  // A folder that cannot be searched adds nothing, and no error is reported.
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<Entry> here;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    Entry entry;
    entry.name = prefix + name;
    entry.path = folder + L"\\" + name;
    entry.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.attributes = found.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                                 FILE_ATTRIBUTE_ARCHIVE);
    entry.written = found.ftLastWriteTime;
    // The two 32-bit halves are joined, e.g. high 1 and low 0 give 4 GiB.
    entry.size = entry.folder ? 0 : (UInt64{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    here.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // std::wstring compares code units, so the order is case-sensitive and does not depend on the
  // order in which the file system returns entries.
  std::sort(here.begin(), here.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // Each folder is pushed before recursing, so its contents follow it directly, depth first.
  for (Entry& entry : here) {
    entries.push_back(entry);
    if (entry.folder) ListEntries(entry.path, entry.name + L"/", entries);
  }
}

// The files' bytes one after the other, each file's CRC taken on the way; a file that
// cannot be read or changed its size since it was listed stops the encoding.
struct CFileSequence {
  // The callback table handed to the filter; Read recovers the CFileSequence from this member's
  // address.
  ISeqInStream vt;
  // Points into WritePayloadArchive's entries, which must not be resized while encoding runs.
  std::vector<Entry*> files;
  size_t current = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  // Bytes read so far from the current file, checked against its listed size.
  UInt64 read = 0;
  std::wstring error;

  CFileSequence() { vt.Read = Read; }
  ~CFileSequence() { Close(); }

  void Close() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }

  static SRes Read(ISeqInStreamPtr p, void* buffer, size_t* size) {
    auto self = Z7_CONTAINER_FROM_VTBL(p, CFileSequence, vt);
    // Any failure becomes SZ_ERROR_READ; the text stays in `error` for Encode to report.
    return self->Next(static_cast<Byte*>(buffer), size) ? SZ_OK : SZ_ERROR_READ;
  }

  bool Next(Byte* buffer, size_t* size) {
    while (current < files.size()) {
      Entry& entry = *files[current];
      // Opening a file starts it fresh, resetting its byte count and CRC.
      if (file == INVALID_HANDLE_VALUE) {
        file = CreateFileW(entry.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) return Fail(ErrorText(entry.path, L"cannot be read", GetLastError()));
        read = 0;
        entry.crc = CRC_INIT_VAL;
      }
      DWORD got = 0;
      const DWORD wanted = static_cast<DWORD>(std::min<size_t>(*size, kReadPiece));
      if (!ReadFile(file, buffer, wanted, &got, nullptr))
        return Fail(ErrorText(entry.path, L"cannot be read", GetLastError()));
      read += got;
      // More bytes than were listed means the file grew.
      if (read > entry.size) return Fail(entry.path + L": changed while it was packed");
      // A call returns bytes of the current file only. A file's end shows as a zero-byte read,
      // after which the next file opens within the same call.
      if (got > 0) {
        entry.crc = CrcUpdate(entry.crc, buffer, got);
        *size = got;
        return true;
      }
      // Fewer bytes than were listed at end of file means the file shrank.
      if (read != entry.size) return Fail(entry.path + L": changed while it was packed");
      // The CRC is finalized only once the whole file has been read.
      entry.crc = CRC_GET_DIGEST(entry.crc);
      Close();
      ++current;
    }
    *size = 0;
    return true;
  }

  bool Fail(std::wstring text) {
    error = std::move(text);
    return false;
  }
};

// The x86 filter over a stream, as 7z's BCJ coder applies it: calls and jumps get absolute
// addresses; the last few bytes of a piece wait for the next piece, the stream's last
// bytes stay as they are.
struct CX86Filter {
  ISeqInStream vt;
  ISeqInStreamPtr source;
  // Holds up to one piece: [0, taken) already handed out, [taken, converted) ready, [converted,
  // filled) read but not yet converted.
  std::unique_ptr<Byte[]> buffer{new Byte[kReadPiece]};
  size_t taken = 0, converted = 0, filled = 0;
  bool ended = false;
  // The stream offset of the buffer's start, which the conversion needs to turn relative branch
  // targets into absolute ones.
  UInt32 position = 0;
  UInt32 state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;

  explicit CX86Filter(ISeqInStreamPtr from) : source(from) { vt.Read = Read; }

  static SRes Read(ISeqInStreamPtr p, void* out, size_t* size) {
    auto self = Z7_CONTAINER_FROM_VTBL(p, CX86Filter, vt);
    // The buffer is refilled only after every converted byte has been handed out.
    if (self->taken == self->converted) {
      const SRes refilled = self->Refill();
      if (refilled != SZ_OK) return refilled;
    }
    // May hand out fewer bytes than asked; a zero count after the source has ended marks the end
    // of the stream.
    const size_t count = std::min(*size, self->converted - self->taken);
    memcpy(out, self->buffer.get() + self->taken, count);
    self->taken += count;
    *size = count;
    return SZ_OK;
  }

  SRes Refill() {
    // Unconverted tail bytes move to the front and are converted again together with new data, so
    // an instruction split across pieces is handled whole.
    memmove(buffer.get(), buffer.get() + converted, filled - converted);
    filled -= converted;
    taken = converted = 0;
    // Reads until the buffer is full or the source returns nothing.
    while (!ended && filled < kReadPiece) {
      size_t count = kReadPiece - filled;
      const SRes result = ISeqInStream_Read(source, buffer.get() + filled, &count);
      if (result != SZ_OK) return result;
      ended = count == 0;
      filled += count;
    }
    // The conversion returns where it stopped. The bytes after that wait for the next refill,
    // unless the source has ended, in which case they pass unconverted.
    Byte* end = z7_BranchConvSt_X86_Enc(buffer.get(), filled, position, &state);
    converted = ended ? filled : static_cast<size_t>(end - buffer.get());
    // position advances only by the bytes handed on, so the next buffer start has the right stream
    // offset.
    position += static_cast<UInt32>(converted);
    return SZ_OK;
  }
};

// Sequential writer that counts the bytes written and keeps the Windows error of a failed write.
struct CFileOut {
  ISeqOutStream vt;
  HANDLE file;
  UInt64 written = 0;
  DWORD error = 0;

  explicit CFileOut(HANDLE to) : file(to) { vt.Write = Write; }

  static size_t Write(ISeqOutStreamPtr p, const void* data, size_t size) {
    auto self = Z7_CONTAINER_FROM_VTBL(p, CFileOut, vt);
    DWORD done = 0;
    if (!WriteFile(self->file, data, static_cast<DWORD>(size), &done, nullptr) || done != size) {
      self->error = GetLastError();
      // Returning 0 tells the encoder that the write failed.
      return 0;
    }
    self->written += done;
    return size;
  }
};

// The 7z format's numbers: the first byte's leading ones count the bytes that follow.
void PutNumber(std::vector<Byte>& out, UInt64 value) {
  Byte first = 0, mask = 0x80;
  int extra = 0;
  for (; extra < 8; ++extra) {
    // E.g. 300 is not below 0x80, so first gets 0x80; it is below 1 << 14, so first also gets 300
    // >> 8 = 1, giving 0x81 followed by the byte 0x2C.
    if (value < (UInt64{1} << (7 * (extra + 1)))) {
      first |= static_cast<Byte>(value >> (8 * extra));
      break;
    }
    first |= mask;
    mask >>= 1;
  }
  out.push_back(first);
  // The remaining low bytes follow, least significant first.
  for (; extra > 0; --extra, value >>= 8) out.push_back(static_cast<Byte>(value));
}

void PutLittle(std::vector<Byte>& out, UInt64 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<Byte>(value >> (8 * i)));
}

// Bits are packed most significant first, eight per byte, and the last byte is zero-padded, e.g.
// {1, 0, 1} gives 0xA0.
void PutBits(std::vector<Byte>& out, const std::vector<bool>& bits) {
  Byte current = 0;
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) current |= static_cast<Byte>(0x80 >> (i % 8));
    if (i % 8 == 7 || i + 1 == bits.size()) {
      out.push_back(current);
      current = 0;
    }
  }
}

// A property of the files' list: its id, its size, its bytes.
void PutProperty(std::vector<Byte>& out, Byte id, const std::vector<Byte>& bytes) {
  out.push_back(id);
  PutNumber(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

enum : Byte {
  kEnd = 0x00, kHeader = 0x01, kMainStreamsInfo = 0x04, kFilesInfo = 0x05, kPackInfo = 0x06,
  kUnpackInfo = 0x07, kSubStreamsInfo = 0x08, kSize = 0x09, kCrc = 0x0A, kFolder = 0x0B,
  kCodersUnpackSize = 0x0C, kNumUnpackStream = 0x0D, kEmptyStream = 0x0E, kEmptyFile = 0x0F,
  kName = 0x11, kModifiedTime = 0x14, kWinAttributes = 0x15
};

// Builds the plain header. `packed` is the LZMA2 output size; the files with data share one folder
// in entry order, the same order CFileSequence streams them in.
std::vector<Byte> Header(const std::vector<Entry>& entries, UInt64 packed, Byte lzma2Properties) {
  std::vector<Byte> h{kHeader};
  std::vector<const Entry*> streams;
  UInt64 total = 0;
  for (const Entry& entry : entries)
    if (entry.size) {
      streams.push_back(&entry);
      total += entry.size;
    }
  // With no data at all, only the files' list is written.
  if (!streams.empty()) {
    h.insert(h.end(), {kMainStreamsInfo, kPackInfo});
    PutNumber(h, 0);  // the packed stream starts right after the signature header
    PutNumber(h, 1);
    h.push_back(kSize);
    PutNumber(h, packed);
    h.push_back(kEnd);
    // One folder: LZMA2 (coder 0) feeds the x86 filter (coder 1), whose output is the files.
    h.insert(h.end(), {kUnpackInfo, kFolder, 1, 0, 2});
    // Coder 0: a flag byte for a one-byte id with properties, the LZMA2 id, property size 1, then
    // the dictionary property byte.
    h.insert(h.end(), {0x21, 0x21, 1, lzma2Properties});
    // Coder 1: a flag byte for a four-byte id without properties, then the x86 filter's id.
    h.insert(h.end(), {0x04, 0x03, 0x03, 0x01, 0x03});
    h.insert(h.end(), {1, 0});  // the filter's input is bound to LZMA2's output
    h.push_back(kCodersUnpackSize);
    // Both coders' output sizes equal the files' total, since the x86 filter keeps the length.
    PutNumber(h, total);
    PutNumber(h, total);
    h.insert(h.end(), {kEnd, kSubStreamsInfo, kNumUnpackStream});
    // One substream per nonempty file. Sizes are listed for all but the last, whose size follows
    // from the total.
    PutNumber(h, streams.size());
    if (streams.size() > 1) {
      h.push_back(kSize);
      for (size_t i = 0; i + 1 < streams.size(); ++i) PutNumber(h, streams[i]->size);
    }
    h.insert(h.end(), {kCrc, 1});
    for (const Entry* stream : streams) PutLittle(h, stream->crc, 4);
    h.insert(h.end(), {kEnd, kEnd});
  }
  h.push_back(kFilesInfo);
  PutNumber(h, entries.size());
  std::vector<bool> emptyStream, emptyFile;
  for (const Entry& entry : entries) {
    // emptyStream has one bit per entry. emptyFile has one bit per entry without data: set for
    // files, clear for folders.
    emptyStream.push_back(entry.size == 0);
    if (entry.size == 0) emptyFile.push_back(!entry.folder);
  }
  std::vector<Byte> bytes;
  // The empty-stream list is written only when some entry has no stream, and the empty-file list
  // only when at least one of those is a file.
  if (streams.size() < entries.size()) {
    PutBits(bytes, emptyStream);
    PutProperty(h, kEmptyStream, bytes);
    if (std::find(emptyFile.begin(), emptyFile.end(), true) != emptyFile.end()) {
      bytes.clear();
      PutBits(bytes, emptyFile);
      PutProperty(h, kEmptyFile, bytes);
    }
  }
  bytes.assign(1, 0);  // not external
  for (const Entry& entry : entries) {
    // Names are UTF-16LE, each ending with a zero code unit.
    for (wchar_t c : entry.name) PutLittle(bytes, c, 2);
    PutLittle(bytes, 0, 2);
  }
  PutProperty(h, kName, bytes);
  bytes.assign({1, 0});  // all defined, not external
  for (const Entry& entry : entries)
    PutLittle(bytes, (UInt64{entry.written.dwHighDateTime} << 32) | entry.written.dwLowDateTime, 8);
  PutProperty(h, kModifiedTime, bytes);
  bytes.assign({1, 0});
  for (const Entry& entry : entries) PutLittle(bytes, entry.attributes, 4);
  PutProperty(h, kWinAttributes, bytes);
  h.insert(h.end(), {kEnd, kEnd});
  return h;
}

// The signature header: where the header is, its size and CRC, and its own CRC.
std::vector<Byte> SignatureHeader(UInt64 headerOffset, const std::vector<Byte>& header) {
  std::vector<Byte> start;
  // The start header: the header's offset after the signature header, its size, and its CRC.
  PutLittle(start, headerOffset, 8);
  PutLittle(start, header.size(), 8);
  PutLittle(start, CrcCalc(header.data(), header.size()), 4);
  std::vector<Byte> signature{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  // The start header's CRC precedes the bytes it covers, making 32 bytes in all, the size of the
  // placeholder.
  PutLittle(signature, CrcCalc(start.data(), start.size()), 4);
  signature.insert(signature.end(), start.begin(), start.end());
  return signature;
}

// LZMA2 over the filtered files into `out`; false with `error` set.
bool Encode(CFileSequence& files, UInt64 total, CFileOut& out, Byte& properties, std::wstring& error) {
  CLzma2EncHandle encoder = Lzma2Enc_Create(&g_Alloc, &g_BigAlloc);
  if (!encoder) {
    error = L"not enough memory for the LZMA2 encoder";
    return false;
  }
  // The encoder is destroyed on every return path.
  ScopeGuard destroy([encoder] { Lzma2Enc_Destroy(encoder); });
  CLzma2EncProps props;
  Lzma2EncProps_Init(&props);
  props.lzmaProps.level = 5;
  props.lzmaProps.dictSize = kBlockSize;
  props.blockSize = kBlockSize;
  SRes result = Lzma2Enc_SetProps(encoder, &props);
  Lzma2Enc_SetDataSize(encoder, total);
  // The property byte is taken before encoding; it goes into coder 0 in the header.
  properties = Lzma2Enc_WriteProperties(encoder);
  CX86Filter filter(&files.vt);
  // Encoding runs only if the properties were accepted. LZMA2 reads from the filter, which in turn
  // reads from the file sequence.
  if (result == SZ_OK) result = Lzma2Enc_Encode2(encoder, &out.vt, nullptr, nullptr, &filter.vt, nullptr, 0, nullptr);
  if (result == SZ_OK) return true;
  // A file's error is reported first, since the encoder sees only SZ_ERROR_READ; then a write
  // error; otherwise the encoder's code.
  if (!files.error.empty())
    error = files.error;
  else if (out.error)
    error = L"writing failed with error " + std::to_wstring(out.error);
  else
    error = L"the LZMA2 encoder failed with code " + std::to_wstring(result);
  return false;
}

}  // namespace

std::wstring WritePayloadArchive(const std::wstring& folder, const std::vector<ArchiveExtra>& extras,
                                 const std::wstring& archive) {
  // The CRC table must exist before CrcUpdate and CrcCalc run.
  CrcGenerateTable();
  std::vector<Entry> entries;
  ListEntries(folder, L"", entries);
  // Extras follow the listed tree, are never folders, and keep only the read-only and archive
  // bits.
  for (const ArchiveExtra& extra : extras) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(extra.path.c_str(), GetFileExInfoStandard, &data))
      return ErrorText(extra.path, L"cannot be read", GetLastError());
    Entry entry;
    entry.name = extra.name;
    entry.path = extra.path;
    entry.attributes = data.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    entry.written = data.ftLastWriteTime;
    entry.size = (UInt64{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    entries.push_back(std::move(entry));
  }
  CFileSequence files;
  UInt64 total = 0;
  // Only nonempty files are streamed. Their pointers into entries stay valid because entries does
  // not change after this point.
  for (Entry& entry : entries)
    if (entry.size) {
      files.files.push_back(&entry);
      total += entry.size;
    }

  HANDLE file = CreateFileW(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrorText(archive, L"cannot be written", GetLastError());
  ScopeGuard close([file] { CloseHandle(file); });
  CFileOut out(file);
  // Reserves room for the 32-byte signature header, which needs the header's offset and CRC that
  // are known only after encoding.
  const std::vector<Byte> placeholder(32, 0);
  if (CFileOut::Write(&out.vt, placeholder.data(), placeholder.size()) != placeholder.size())
    return ErrorText(archive, L"cannot be written", out.error);
  Byte properties = 0;
  std::wstring error;
  // With no bytes at all the encoder is skipped, properties stays 0, and Header writes no streams.
  if (total && !Encode(files, total, out, properties, error)) return archive + L": " + error;
  // The packed size is also the header's offset counted from the end of the signature header.
  const UInt64 packed = out.written - placeholder.size();
  const std::vector<Byte> header = Header(entries, packed, properties);
  const std::vector<Byte> signature = SignatureHeader(packed, header);
  // The header goes after the packed data; then the file pointer returns to 0 so the signature
  // header replaces the placeholder.
  if (CFileOut::Write(&out.vt, header.data(), header.size()) != header.size() ||
      SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      CFileOut::Write(&out.vt, signature.data(), signature.size()) != signature.size())
    return ErrorText(archive, L"cannot be written", out.error ? out.error : GetLastError());
  return L"";
}
