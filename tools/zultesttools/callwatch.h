// Watches a debugged child's calls of chosen library exports: a breakpoint on the export's
// first instruction records the call's first four stack arguments; a second one on the
// return address puts the first back, so every later call is seen too.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace zultest {

struct WatchedCall {
  std::string function;  // as asked for, "module!Export"
  DWORD arguments[4] = {};
};

class CCallWatch {
 public:
  // `functions`: "shell32.dll!SHChangeNotify" and the like (stdcall or cdecl exports of
  // 32-bit libraries; the module by its export name, in any case).
  CCallWatch(HANDLE process, const std::vector<std::string>& functions);

  // A library was loaded at `base`: the watched exports it has get their breakpoints.
  void OnLoadDll(LPVOID base);
  // A breakpoint was hit; true when it was one of the watch's (the thread then goes on as
  // if it had not been there), and a call of a watched export is added to `calls`.
  bool OnBreakpoint(DWORD threadId, LPVOID address, std::vector<WatchedCall>& calls);

 private:
  struct Breakpoint {
    BYTE original = 0;
    ULONG_PTR entry = 0;  // for a return breakpoint: the export's breakpoint to put back
    std::string function;
  };
  bool Arm(ULONG_PTR address, Breakpoint breakpoint);
  void Disarm(ULONG_PTR address, const Breakpoint& breakpoint);

  HANDLE process_;
  std::vector<std::string> functions_;
  std::map<ULONG_PTR, Breakpoint> armed_;
};

}  // namespace zultest
