/*
 * Starts the window host as the shell for this object's lifetime. It waits up to about 10 seconds
 * (200 × 50 ms) for GetShellWindow to return a window, and on destruction waits for it to go.
 */
#include "standinshell.h"

#include <windows.h>

namespace zultest {
namespace {

bool WaitForShell(bool present) {
  for (int i = 0; i < 200; ++i) {
    if ((GetShellWindow() != nullptr) == present) return true;
    Sleep(50);
  }
  return false;
}

}  // namespace

CStandInShell::CStandInShell(const std::wstring& windowHost)
    : shell_(L"\"" + windowHost + L"\" --shell --ignore-close --timeout 120000") {
  WaitForShell(true);
}

CStandInShell::~CStandInShell() {
  shell_.Kill(0);
  WaitForShell(false);
}

bool CStandInShell::Ready() const { return shell_.Started() && GetShellWindow() != nullptr; }

}  // namespace zultest
