// Wine starts no desktop shell; programs that need one (to borrow its token) get a
// window host whose window is made the shell window, for as long as this object lives.
#pragma once

#include <string>

#include "childprocess.h"

namespace zultest {

class CStandInShell {
 public:
  // `windowHost` is the path of the project's windowhost.exe; waits until the shell window exists.
  explicit CStandInShell(const std::wstring& windowHost);
  ~CStandInShell();
  CStandInShell(const CStandInShell&) = delete;
  CStandInShell& operator=(const CStandInShell&) = delete;

  bool Ready() const;

 private:
  CChildProcess shell_;
};

}  // namespace zultest
