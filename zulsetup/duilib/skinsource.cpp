/*
 * Supplies skin files through ISkinSource, from a ZIP archive copied into memory or from a folder
 * on disk. Paths pass through NormalizeSkinPath, so lookups ignore case and the kind of slash. The
 * ZIP source indexes every entry's position once in Open; Read then jumps to an entry under a
 * mutex and deciphers traditionally encrypted entries itself. TextPlaceOf turns a byte offset in
 * UTF-8 text into a line and column.
 */
#include "duilib/skinsource.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/textconv.h"
#include "unzip.h"
// After unzip.h: the traditional ZIP cipher's key schedule, which minizip's own reader
// leaves out as zlib builds it.
#include "crypt.h"

namespace DuiLib {

std::wstring NormalizeSkinPath(const std::wstring& path) {
  std::wstring key;
  key.reserve(path.size());
  // For example, "./Layout\Main.XML" becomes "layout/main.xml"; repeated leading "./" and "/" are
  // stripped as well.
  for (wchar_t c : path) key += c == L'\\' ? L'/' : static_cast<wchar_t>(towlower(c));
  while (key.compare(0, 2, L"./") == 0) key.erase(0, 2);
  while (!key.empty() && key[0] == L'/') key.erase(0, 1);
  return key;
}

namespace {

// minizip reads the archive through these callbacks from one in-memory buffer.
struct MemoryStream {
  const std::vector<unsigned char>* bytes;
  size_t position;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const char*, int) {
  // `opaque` is the bytes_ vector given in the function table; each open starts its own position
  // at 0.
  return new MemoryStream{static_cast<std::vector<unsigned char>*>(opaque), 0};
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* s = static_cast<MemoryStream*>(stream);
  // A read is clipped to the bytes left and returns 0 at the end.
  const size_t left = s->bytes->size() - s->position;
  const size_t count = size < left ? size : left;
  memcpy(buffer, s->bytes->data() + s->position, count);
  s->position += count;
  return static_cast<uLong>(count);
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

long ZCALLBACK MemTell(voidpf, voidpf stream) {
  return static_cast<long>(static_cast<MemoryStream*>(stream)->position);
}

long ZCALLBACK MemSeek(voidpf, voidpf stream, uLong offset, int origin) {
  auto* s = static_cast<MemoryStream*>(stream);
  size_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = s->position;
  if (origin == ZLIB_FILEFUNC_SEEK_END) base = s->bytes->size();
  // A seek beyond the end fails and leaves the position unchanged.
  if (base + offset > s->bytes->size()) return -1;
  s->position = base + offset;
  return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf stream) {
  delete static_cast<MemoryStream*>(stream);
  return 0;
}

int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

// An entry under the traditional ZIP cipher, from its raw bytes (12 bytes of cipher
// header, then the stored or deflated data): deciphered with the password's keys,
// inflated and checked against its CRC. Empty `why` when it worked.
std::wstring Decipher(std::vector<unsigned char>& raw, const unz_file_info& info, int method,
                      const std::string& password, std::vector<unsigned char>& out) {
  if (password.empty()) return L"needs a password";
  if (raw.size() < 12) return L"is cut short";
  unsigned long keys[3];
  const z_crc_t* table = get_crc_table();
  // The three keys come from the password; zdecode deciphers one byte in place and advances the
  // keys, so the bytes must be fed in order, starting with the header.
  init_keys(password.c_str(), keys, table);
  for (unsigned char& byte : raw) {
    int c = byte;
    zdecode(keys, table, c);
    byte = static_cast<unsigned char>(c);
  }
  // The header's last byte repeats the CRC's top byte (the time's with a data descriptor).
  const unsigned check = (info.flag & 8) ? (info.dosDate >> 8) & 0xFF : info.crc >> 24;
  if (raw[11] != check) return L"does not open with this password";
  // The output is sized to the declared size, so a stored entry must fill it exactly.
  out.assign(info.uncompressed_size, 0);
  if (method == 0) {
    if (raw.size() - 12 != out.size()) return L"is damaged";
    std::copy(raw.begin() + 12, raw.end(), out.begin());
  } else if (method == Z_DEFLATED) {
    z_stream stream = {};
    // Negative window bits mean raw deflate with no zlib header, which is how ZIP stores data.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return L"cannot be inflated";
    ScopeGuard end([&stream] { inflateEnd(&stream); });
    stream.next_in = raw.data() + 12;
    stream.avail_in = static_cast<uInt>(raw.size() - 12);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // One call with Z_FINISH is enough because input and output are complete buffers.
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END || stream.total_out != out.size()) return L"is damaged";
  } else {
    return L"uses an unknown compression";
  }
  if (crc32(0, out.data(), static_cast<uInt>(out.size())) != info.crc) return L"fails its CRC check";
  return std::wstring();
}

class CZipSkin : public ISkinSource {
 public:
  // The bytes are copied, so the caller may free its buffer afterwards. The password becomes ANSI
  // because the cipher keys are built from bytes.
  CZipSkin(const void* data, unsigned int size, const std::wstring& password)
      : bytes_(static_cast<const unsigned char*>(data),
               static_cast<const unsigned char*>(data) + size),
        password_(WideToAnsi(password.c_str())) {}
  ~CZipSkin() override {
    if (zip_) unzClose(zip_);
  }

  // Indexes every entry by its normalized name; a later entry whose name normalizes the same
  // replaces an earlier one.
  bool Open() {
    zlib_filefunc_def funcs = {MemOpen, MemRead, MemWrite, MemTell, MemSeek,
                               MemClose, MemError, &bytes_};
    zip_ = unzOpen2("skin.zip", &funcs);
    if (!zip_) return false;
    for (int rc = unzGoToFirstFile(zip_); rc == UNZ_OK; rc = unzGoToNextFile(zip_)) {
      unz_file_info info = {};
      char name[512] = {};
      if (unzGetCurrentFileInfo(zip_, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) !=
          UNZ_OK)
        return false;
      unz_file_pos where = {};
      // The saved position lets Read jump straight to an entry without scanning the archive again.
      unzGetFilePos(zip_, &where);
      // Bit 11: the name is UTF-8; otherwise the packer's code page.
      const std::wstring wide = (info.flag & 0x800) ? Utf8ToWide(name) : AnsiToWide(name);
      entries_[NormalizeSkinPath(wide)] = where;
    }
    return true;
  }

  bool Exists(const std::wstring& path) override {
    // No lock is needed here: entries_ is written only during Open.
    return entries_.count(NormalizeSkinPath(path)) != 0;
  }

  bool Read(const std::wstring& path, std::vector<unsigned char>& out) override {
    // minizip keeps a single current entry in zip_, so reads must not overlap.
    std::lock_guard<std::mutex> hold(lock_);
    auto found = entries_.find(NormalizeSkinPath(path));
    if (found == entries_.end()) return false;
    unz_file_info info = {};
    int method = 0, level = 0;
    // A ciphered entry is read raw and deciphered here.
    if (unzGoToFilePos(zip_, &found->second) != UNZ_OK ||
        unzGetCurrentFileInfo(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile2(zip_, &method, &level, info.flag & 1) != UNZ_OK) {
      DebugTrace(L"skin: cannot open %s in the archive\r\n", path.c_str());
      return false;
    }
    ScopeGuard closeEntry([this] { unzCloseCurrentFile(zip_); });
    if (info.flag & 1) {
      // For an encrypted entry, compressed_size includes the 12-byte cipher header.
      std::vector<unsigned char> raw(info.compressed_size);
      if (!raw.empty() && unzReadCurrentFile(zip_, raw.data(), static_cast<unsigned>(raw.size())) !=
                              static_cast<int>(raw.size())) {
        DebugTrace(L"skin: %s is damaged in the archive\r\n", path.c_str());
        return false;
      }
      const std::wstring why = Decipher(raw, info, method, password_, out);
      if (why.empty()) return true;
      DebugTrace(L"skin: %s %s\r\n", path.c_str(), why.c_str());
      out.clear();
      return false;
    }
    out.resize(info.uncompressed_size);
    const int read = out.empty() ? 0 : unzReadCurrentFile(zip_, out.data(), out.size());
    if (read != static_cast<int>(out.size())) {
      DebugTrace(L"skin: %s is damaged in the archive (%d)\r\n", path.c_str(), read);
      out.clear();
      return false;
    }
    // The CRC is checked when the entry is closed after a full read.
    if (unzCloseCurrentFile(zip_) != UNZ_OK) {
      // The entry is already closed, so the guard must not close it again.
      closeEntry.Dismiss();
      DebugTrace(L"skin: %s fails its CRC check\r\n", path.c_str());
      out.clear();
      return false;
    }
    closeEntry.Dismiss();
    return true;
  }

 private:
  std::vector<unsigned char> bytes_;
  std::string password_;
  unzFile zip_ = nullptr;
  std::map<std::wstring, unz_file_pos> entries_;
  std::mutex lock_;
};

class CFolderSkin : public ISkinSource {
 public:
  explicit CFolderSkin(const std::wstring& folder) : folder_(folder) {
    // A trailing separator lets FullPath append a relative path directly.
    if (!folder_.empty() && folder_.back() != L'\\' && folder_.back() != L'/') folder_ += L'\\';
  }

  bool Exists(const std::wstring& path) override {
    const DWORD attributes = GetFileAttributesW(FullPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool Read(const std::wstring& path, std::vector<unsigned char>& out) override {
    HANDLE file = CreateFileW(FullPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ScopeGuard closeFile([file] { CloseHandle(file); });
    LARGE_INTEGER size = {};
    // Files over 256 MiB are refused, which also keeps the size within ReadFile's DWORD.
    if (!GetFileSizeEx(file, &size) || size.QuadPart > 256 * 1024 * 1024) return false;
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!out.empty() && (!ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &read,
                                   nullptr) || read != out.size())) {
      out.clear();
      return false;
    }
    return true;
  }

 private:
  // Skin paths stay inside the folder: ".." components are refused.
  std::wstring FullPath(const std::wstring& path) const {
    std::wstring relative = NormalizeSkinPath(path);
    // Any "..", even inside a name like "a..b", yields an empty path, which makes Exists and Read
    // fail.
    if (relative.find(L"..") != std::wstring::npos) return std::wstring();
    for (wchar_t& c : relative)
      if (c == L'/') c = L'\\';
    return folder_ + relative;
  }
  std::wstring folder_;
};

}  // namespace

ISkinSource* OpenZipSkin(const void* data, unsigned int size, const std::wstring& password) {
  if (!data || !size) {
    DebugTrace(L"skin: empty archive\r\n");
    return nullptr;
  }
  auto skin = std::make_unique<CZipSkin>(data, size, password);
  if (!skin->Open()) {
    DebugTrace(L"skin: not a readable ZIP archive (%u bytes)\r\n", size);
    return nullptr;
  }
  // The caller owns the returned source; on failure, the unique_ptr deletes it.
  return skin.release();
}

ISkinSource* OpenFolderSkin(const std::wstring& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DebugTrace(L"skin: folder %s not found\r\n", folder.c_str());
    return nullptr;
  }
  return new CFolderSkin(folder);
}

TTextPlace TextPlaceOf(const std::string& text, std::ptrdiff_t offset) {
  TTextPlace place{1, 1};
  for (std::ptrdiff_t i = 0; i < offset && i < static_cast<std::ptrdiff_t>(text.size()); ++i) {
    if (text[i] == '\n') {
      ++place.line;
      place.column = 1;
    } else if ((text[i] & 0xC0) != 0x80) {
      ++place.column;  // a character, not a continuation byte of one
    }
  }
  return place;
}

}  // namespace DuiLib
