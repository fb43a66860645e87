// The header facts of a PE file that tell what kind of program it is.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zultest {

struct PeSummary {
  std::string error;  // empty when the file was read as a PE image
  WORD machine = 0;   // IMAGE_FILE_MACHINE_*
  WORD magic = 0;     // 0x10b for PE32
  WORD subsystem = 0;
  std::vector<std::string> imports;  // DLL names of the import directory
  DWORD delayImportSize = 0;         // size of the delay-load import directory
};

PeSummary ReadPeSummary(const std::wstring& path);

}  // namespace zultest
