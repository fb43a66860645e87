// Skin files by path: a ZIP archive in memory or a folder on disk. Paths are
// case-insensitive and take either slash. Knows nothing of XML or images.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace DuiLib {

class ISkinSource {
 public:
  virtual ~ISkinSource() = default;
  virtual bool Read(const std::wstring& path, std::vector<unsigned char>& bytes) = 0;
  virtual bool Exists(const std::wstring& path) = 0;
};

// Null (traced) when the bytes are not a ZIP archive that minizip can list.
ISkinSource* OpenZipSkin(const void* data, unsigned int size, const std::wstring& password);
// Null (traced) when the folder does not exist.
ISkinSource* OpenFolderSkin(const std::wstring& folder);

// Line and column (from 1, in characters) of byte `offset` of a skin file's UTF-8 text:
// where a person finds what a parser reports as an offset.
struct TTextPlace {
  int line;
  int column;
};
TTextPlace TextPlaceOf(const std::string& text, std::ptrdiff_t offset);

// "Image\\Logo.PNG" -> "image/logo.png": the key files are found by.
std::wstring NormalizeSkinPath(const std::wstring& path);

}  // namespace DuiLib
