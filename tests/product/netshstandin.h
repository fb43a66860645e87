// The firewall tests' netsh: the recorder (netshrecorder.cpp) in the system's place.
#pragma once

#include <string>
#include <vector>

namespace product {

// The 32-bit netsh.exe replaced by the recorder (tests/product/netshrecorder.cpp) for as
// long as this lives: its record goes to `folder`\netsh-record.txt; with `hold`, a netsh
// script run waits until that file exists.
class CNetshStandIn {
 public:
  CNetshStandIn(const std::wstring& folder, const std::wstring& hold = L"");
  ~CNetshStandIn();
  CNetshStandIn(const CNetshStandIn&) = delete;
  CNetshStandIn& operator=(const CNetshStandIn&) = delete;

  bool Ready() const { return ready_; }
  // The record's lines; a netsh run with arguments (not a script) as its arguments only.
  std::vector<std::string> Lines() const;

 private:
  std::wstring netsh_, saved_, record_;
  bool ready_ = false;
};

}  // namespace product
