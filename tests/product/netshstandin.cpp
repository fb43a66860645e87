/*
 * Puts the recorder in place of the 32-bit netsh.exe for as long as a CNetshStandIn lives. The
 * constructor saves the real file into `folder`, copies the recorder over it and sets the
 * environment variables the recorder reads. The destructor clears those variables and copies the
 * saved file back. Lines reads what the recorder appended.
 */
#include "netshstandin.h"

#include <windows.h>

#include "productsupport.h"

namespace product {
namespace {

std::wstring System32Netsh() {
  wchar_t windows[MAX_PATH] = {};
  // The WOW64 system directory holds the system's 32-bit programs, which is where the 32-bit
  // netsh.exe lives.
  GetSystemWow64DirectoryW(windows, MAX_PATH);
  return std::wstring(windows) + L"\\netsh.exe";
}

}  // namespace

CNetshStandIn::CNetshStandIn(const std::wstring& folder, const std::wstring& hold)
    : netsh_(System32Netsh()), saved_(folder + L"\\netsh.saved"), record_(folder + L"\\netsh-record.txt") {
  // The && stops the recorder from being copied over netsh when the save failed.
  ready_ = CopyFileW(netsh_.c_str(), saved_.c_str(), FALSE) && CopyFileW(ZUL_NETSH_RECORDER, netsh_.c_str(), FALSE);
  SetEnvironmentVariableW(L"product_NETSH_RECORD", record_.c_str());
  SetEnvironmentVariableW(L"product_NETSH_HOLD", hold.empty() ? nullptr : hold.c_str());
}

CNetshStandIn::~CNetshStandIn() {
  SetEnvironmentVariableW(L"product_NETSH_RECORD", nullptr);
  SetEnvironmentVariableW(L"product_NETSH_HOLD", nullptr);
  CopyFileW(saved_.c_str(), netsh_.c_str(), FALSE);
}

std::vector<std::string> CNetshStandIn::Lines() const {
  std::vector<std::string> lines = FileLines(record_);
  // A run with arguments is recorded with its whole command line: "<netsh>" arguments.
  for (std::string& line : lines) {
    const size_t arguments = line.find("\" ");
    // A command-line record looks like "C:\...\netsh.exe" advfirewall firewall delete rule
    // name="X". The first quote-and-space closes the program's name, so erasing up to and
    // including it leaves "advfirewall ...". Script lines do not start with a quote and are kept
    // whole.
    if (!line.empty() && line[0] == '"' && arguments != std::string::npos) line.erase(0, arguments + 2);
  }
  return lines;
}

}  // namespace product
