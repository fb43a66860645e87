// Reads a shell link (.lnk) back through IShellLinkW, as the shell would see it.
#pragma once

#include <string>

namespace zultest {

struct ShellLinkContents {
  bool found = false;  // the file exists and loads as a shell link
  std::wstring target, arguments, folder, description, icon;
  int iconIndex = -1;
};

// The link at `path`; initialises COM on the calling thread for the read.
ShellLinkContents ReadShellLink(const std::wstring& path);

}  // namespace zultest
