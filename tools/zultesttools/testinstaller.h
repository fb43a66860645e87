// Installers made for one test: scripts as Lua text written into a copy of the engine.
#pragma once

#include <string>
#include <vector>

#include "zulpack/resourcepack.h"

namespace zultest {

// A folder of its own under the temporary folder, removed with everything in it
// when the object goes.
class CTempFolder {
 public:
  // The folder is "<prefix>_<process id>_<counter>".
  explicit CTempFolder(const std::wstring& prefix);
  ~CTempFolder();
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  const std::wstring& Path() const { return path_; }
  // Path() + "\" + name.
  std::wstring File(const std::wstring& name) const;

 private:
  std::wstring path_;
};

// A "LUA" resource holding a text chunk; the engine's loader takes text as well as
// compiled chunks.
PackedResource LuaChunk(const std::wstring& name, const std::string& text);

struct BuiltInstaller {
  std::wstring path;   // set on success
  std::wstring error;  // set on failure
};

// Writes `resources` into a copy of `engine` at a new unique path inside `folder`.
BuiltInstaller BuildInstaller(const std::wstring& engine, const CTempFolder& folder,
                              const std::vector<PackedResource>& resources);

// The name of the installers' log file for today: "Install_YYYY-MM-DD.log".
std::wstring TodaysLogName();

// The first of `parts` that `text` does not hold after the one before it; empty when
// they all appear in this order. For a program's record (its log) of states that come
// and go faster than a test could look at them.
std::string FirstMissingInOrder(const std::string& text, const std::vector<std::string>& parts);

// Writes `text` as the whole file; false when it cannot be written.
bool WriteFileText(const std::wstring& path, const std::string& text);

// The file as it is now, while other programs may still write or delete it; empty when
// it cannot be read.
std::string ReadSharedFile(const std::wstring& path);

// The whole file as bytes; empty when it cannot be read.
std::string ReadFileText(const std::wstring& path);

// The names of the entries of `folder`, without "." and ".."; none when it is missing.
std::vector<std::wstring> FolderEntries(const std::wstring& folder);

}  // namespace zultest
