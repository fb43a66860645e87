/*
 * Builds a ZIP archive in memory from a folder. ListFiles produces the relative paths in a fixed
 * order, and ZipFolder reads each file and passes it through the optional maker. ZipEntries then
 * deflates each entry and writes its local header and data into `zip`, while collecting the
 * matching central-directory record in a separate buffer. It finally appends that directory and
 * the end record. Sorting plus one fixed date keep the output independent of the order in which
 * the file system lists files.
 */
#include "skinzip.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>

#include "resourcepack.h"

// The pattern joins `folder` and the relative `prefix`, so prefix "Layout\" searches
// folder\Layout\* and yields names like "Layout\Layout.xml"; a missing or unreadable folder adds
// nothing.
void ListFiles(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& files) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> names, folders;
  do {
    const std::wstring name = found.cFileName;
    // Recursing into . or .. would revisit the same or the parent folder without end.
    if (name == L"." || name == L"..") continue;
    (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? folders : names).push_back(prefix + name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // std::sort compares wchar_t values, so "B" sorts before "a"; sub-folders are recursed into
  // before this folder's own files are appended.
  std::sort(folders.begin(), folders.end());
  std::sort(names.begin(), names.end());
  for (const std::wstring& sub : folders) ListFiles(folder, sub + L"\\", files);
  files.insert(files.end(), names.begin(), names.end());
}

namespace {

// ZIP fields are little-endian: 0x0403 is written as bytes 03 04.
void Put16(std::vector<char>& out, unsigned value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::vector<char>& out, unsigned long value) {
  Put16(out, value & 0xFFFF);
  Put16(out, (value >> 16) & 0xFFFF);
}

// Raw deflate (negative window bits) with no zlib header or checksum, as ZIP entries store it; one
// Z_FINISH call into a buffer of deflateBound size must finish, so anything but Z_STREAM_END is
// failure.
bool Deflate(const std::vector<char>& data, std::vector<char>& packed) {
  z_stream stream = {};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  packed.resize(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  // total_out trims the bound-sized buffer to what was produced.
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return done;
}

// The first call measures the name including its terminator, so the string is made one shorter and
// the second call writes the terminator into the string's own end slot; a failed conversion gives
// an empty name.
std::string Utf8Name(std::wstring path) {
  std::replace(path.begin(), path.end(), L'\\', L'/');
  const int size = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string name(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, &name[0], size, nullptr, nullptr);
  return name;
}

// The fields that the local header and the central directory share, from "version
// needed" on: deflated, names in UTF-8, dated 1980-01-01 so that equal folders give
// equal archives.
void PutEntryFields(std::vector<char>& out, unsigned long crc, size_t packed, size_t size, const std::string& name) {
  // Version needed 2.0; flag bit 11 (0x0800) marks the name as UTF-8.
  Put16(out, 20);
  Put16(out, 0x0800);
  Put16(out, Z_DEFLATED);
  Put16(out, 0);
  // Time 0; the DOS date keeps the day in bits 0-4 and the month in bits 5-8, so 0x21 is day 1,
  // month 1, year offset 0.
  Put16(out, (1 << 5) | 1);
  Put32(out, crc);
  Put32(out, static_cast<unsigned long>(packed));
  Put32(out, static_cast<unsigned long>(size));
  // Name length, then extra-field length 0; the name bytes themselves follow these fields.
  Put16(out, static_cast<unsigned>(name.size()));
  Put16(out, 0);
}

// The entries zipped in their order; false when one cannot be compressed.
bool ZipEntries(const std::vector<ZipEntry>& entries, std::vector<char>& zip) {
  // Central records are gathered here while local entries are written, because the directory must
  // follow all data and needs each entry's offset.
  std::vector<char> directory;
  zip.clear();
  for (const ZipEntry& entry : entries) {
    const std::vector<char>& data = entry.data;
    std::vector<char> packed;
    if (!Deflate(data, packed)) return false;
    const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    const std::string name = Utf8Name(entry.name);
    const size_t offset = zip.size();
    Put32(zip, 0x04034b50);
    PutEntryFields(zip, crc, packed.size(), data.size(), name);
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), packed.begin(), packed.end());

    Put32(directory, 0x02014b50);
    // Version made by, which only the central record carries, before the shared fields.
    Put16(directory, 20);
    PutEntryFields(directory, crc, packed.size(), data.size(), name);
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, static_cast<unsigned long>(offset));
    directory.insert(directory.end(), name.begin(), name.end());
  }
  const size_t directoryOffset = zip.size();
  zip.insert(zip.end(), directory.begin(), directory.end());
  // End record: disk numbers 0, entry count on this disk and in total, directory size and offset,
  // empty comment.
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, static_cast<unsigned>(entries.size()));
  Put16(zip, static_cast<unsigned>(entries.size()));
  Put32(zip, static_cast<unsigned long>(directory.size()));
  Put32(zip, static_cast<unsigned long>(directoryOffset));
  Put16(zip, 0);
  return true;
}

}  // namespace

// Every file is read and turned into entries before anything is compressed, so all bytes are held
// at once; the first unreadable file stops with an error. A maker may add zero, one or many
// entries, and its own error text is kept.
bool ZipFolder(const std::wstring& folder, std::vector<char>& zip, std::wstring& error, const ZipEntryMaker& make) {
  std::vector<std::wstring> files;
  ListFiles(folder, L"", files);
  std::vector<ZipEntry> entries;
  for (const std::wstring& file : files) {
    std::vector<char> bytes;
    if (!ReadWholeFile(folder + L"\\" + file, bytes)) {
      error = L"cannot zip " + folder + L"\\" + file;
      return false;
    }
    if (!make)
      entries.push_back({file, std::move(bytes)});
    else if (!make(file, std::move(bytes), entries, error))
      return false;
  }
  if (ZipEntries(entries, zip)) return true;
  error = L"cannot zip " + folder;
  return false;
}
