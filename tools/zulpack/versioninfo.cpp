/*
 * Edits a VS_VERSIONINFO resource by parsing its nested blocks into a Block tree, changing the
 * tree, and serializing it anew. Parse follows each block's length field and the 4-byte alignment
 * rules. Write recomputes every length, so a value that grows or shrinks resizes its parents too.
 * WithProductVersion joins the two: it sets the product version in the fixed-information root
 * value and in the ProductVersion string of each string table. ProductVersionResource chains
 * ReadVersionResource and that rewrite into one error text.
 */
#include "versioninfo.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace {

// One block of the version tree: header (length, value length, type), key, padding,
// value, padding, children.
struct Block {
  std::wstring key;
  WORD type = 0;             // 1: the value is text
  std::vector<char> value;   // as stored; text with its terminator
  // Nested blocks in stored order; Write emits them in the same order.
  std::vector<Block> children;
};

// Rounds up to a multiple of 4, the boundary every value and child starts on: 38 becomes 40, 40
// stays 40.
size_t Aligned(size_t offset) { return (offset + 3) & ~size_t{3}; }

// `at` is the block's offset in `data`; a length, key or value running past `size` or past the
// block's own end makes the whole parse fail.
bool Parse(const char* data, size_t size, size_t at, Block& block) {
  if (at + 6 > size) return false;
  WORD header[3];
  memcpy(header, data + at, sizeof(header));
  const size_t end = at + header[0];
  if (header[0] < 6 || end > size) return false;
  block.type = header[2];
  size_t offset = at + 6;
  // The key is UTF-16 up to a zero unit; a key that runs past the block's end is refused.
  for (;; offset += 2) {
    if (offset + 2 > end) return false;
    wchar_t unit;
    memcpy(&unit, data + offset, 2);
    if (!unit) break;
    block.key += unit;
  }
  // Example: at 0, key "VS_VERSION_INFO" (15 units) ends at 36, its terminator at 38, and the
  // value starts aligned at 40.
  offset = Aligned(offset + 2);
  // Text values count their length in UTF-16 units, binary values in bytes, so header[1] of 5
  // means 10 bytes for type 1.
  const size_t valueBytes = block.type == 1 ? header[1] * 2u : header[1];
  if (offset + valueBytes > end) return false;
  block.value.assign(data + offset, data + offset + valueBytes);
  offset = Aligned(offset + valueBytes);
  while (offset < end) {
    Block child;
    if (!Parse(data, size, offset, child)) return false;
    // Parse does not return the child's length, so it is reread from the child's header to step to
    // the next sibling.
    WORD childLength;
    memcpy(&childLength, data + offset, 2);
    block.children.push_back(std::move(child));
    offset = Aligned(offset + childLength);
  }
  return true;
}

void Pad(std::vector<char>& out) { out.resize(Aligned(out.size()), 0); }

// The length is written as 0 and patched at the end, once the key, the value and each child (each
// aligned first) are in; no padding follows the last child.
void Write(const Block& block, std::vector<char>& out) {
  const size_t start = out.size();
  // The reverse of Parse: a 10-byte text value stores 5.
  const WORD valueLength = static_cast<WORD>(block.type == 1 ? block.value.size() / 2 : block.value.size());
  const WORD header[3] = {0, valueLength, block.type};
  out.insert(out.end(), reinterpret_cast<const char*>(header), reinterpret_cast<const char*>(header + 3));
  const char* key = reinterpret_cast<const char*>(block.key.c_str());
  out.insert(out.end(), key, key + (block.key.size() + 1) * 2);
  Pad(out);
  out.insert(out.end(), block.value.begin(), block.value.end());
  for (const Block& child : block.children) {
    Pad(out);
    Write(child, out);
  }
  const WORD length = static_cast<WORD>(out.size() - start);
  memcpy(out.data() + start, &length, 2);
}

// UTF-16 text with its terminator, as type-1 values are stored.
std::vector<char> TextValue(const std::wstring& text) {
  const char* bytes = reinterpret_cast<const char*>(text.c_str());
  return std::vector<char>(bytes, bytes + (text.size() + 1) * 2);
}

}  // namespace

bool ParseVersion(const std::wstring& text, unsigned short numbers[4]) {
  unsigned values[4];
  wchar_t rest = 0;
  if (swscanf(text.c_str(), L"%u.%u.%u.%u%lc", &values[0], &values[1], &values[2], &values[3], &rest) != 4)
    return false;
  for (int i = 0; i < 4; ++i) {
    // Numbers above 65535 are refused rather than truncated.
    if (values[i] > 0xFFFF) return false;
    numbers[i] = static_cast<unsigned short>(values[i]);
  }
  return text.find_first_not_of(L"0123456789.") == std::wstring::npos;
}

std::vector<char> WithProductVersion(const std::vector<char>& resource, const std::wstring& version) {
  unsigned short numbers[4];
  Block root;
  if (!ParseVersion(version, numbers) || !Parse(resource.data(), resource.size(), 0, root) ||
      root.value.size() < sizeof(VS_FIXEDFILEINFO))
    return {};
  VS_FIXEDFILEINFO fixed;
  memcpy(&fixed, root.value.data(), sizeof(fixed));
  if (fixed.dwSignature != VS_FFI_SIGNATURE) return {};
  fixed.dwProductVersionMS = MAKELONG(numbers[1], numbers[0]);
  fixed.dwProductVersionLS = MAKELONG(numbers[3], numbers[2]);
  memcpy(root.value.data(), &fixed, sizeof(fixed));
  for (Block& info : root.children) {
    if (info.key != L"StringFileInfo") continue;
    // Each string table gets ProductVersion, which is appended when missing; when a table holds
    // several, only the last is changed.
    for (Block& table : info.children) {
      Block* product = nullptr;
      for (Block& entry : table.children) {
        if (entry.key == L"ProductVersion") product = &entry;
      }
      if (!product) {
        table.children.push_back(Block{L"ProductVersion", 1, {}, {}});
        product = &table.children.back();
      }
      // The type is forced to text so that Write counts the new value in units.
      product->type = 1;
      product->value = TextValue(version);
    }
  }
  std::vector<char> out;
  Write(root, out);
  return out;
}

bool ReadVersionResource(const std::wstring& engine, std::vector<char>& resource) {
  // Loaded only as data and an image resource, so none of the engine's code runs.
  HMODULE module = LoadLibraryExW(engine.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return false;
  HRSRC found = FindResourceExW(module, RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO),
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  // The language-neutral resource is preferred; otherwise FindResourceW picks whichever language
  // the loader chooses.
  if (!found) found = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  // Copied before FreeLibrary, because the locked bytes belong to the mapped image.
  if (bytes) resource.assign(bytes, bytes + SizeofResource(module, found));
  FreeLibrary(module);
  return bytes != nullptr;
}

std::wstring ProductVersionResource(const std::wstring& engine, const std::wstring& version,
                                    std::vector<char>& resource) {
  if (!ReadVersionResource(engine, resource)) return engine + L" has no version information";
  resource = WithProductVersion(resource, version);
  if (resource.empty()) return L"VERSION takes a.b.c.d with numbers up to 65535, not " + version;
  return L"";
}
