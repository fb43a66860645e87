// What a product folder must hold before it is packed: its scripts compile, its
// configuration sets what the engine needs, its payload has files, and its skin's XML
// parses and names only images, includes and fonts the skin has. Every problem names its
// file, and its line and column where the file has lines.
#pragma once

#include <string>
#include <vector>

struct PackProblem {
  std::wstring file;  // relative to the product folder ("skin\Layout\Layout.xml")
  int line = 0;       // 0: the problem is the file's as a whole
  int column = 0;     // 0: not known
  std::wstring text;
  bool warning = false;  // packing goes on
};

// "file:line:column: text" (line and column left out when unknown), the file under `folder`.
std::wstring DescribeProblem(const std::wstring& folder, const PackProblem& problem);

// The configuration keys every product sets: without them the window has no title, the
// single-instance mutex and the statistics no product number, and nothing to start.
extern const char* const kRequiredConfigurationKeys[3];

// Checks the product folder that "zulpack build" packs:
//   GLOBAL_VAR.lua, INSTSCRIPT.lua, UNINSTSCRIPT.lua (optional), payload\, skin\ and
//   MicrosoftEdgeWebview2Setup.exe (needed unless global_webview2_required is false).
std::vector<PackProblem> CheckProductFolder(const std::wstring& folder);

// The parts, for callers that pack from elsewhere.
std::vector<PackProblem> CheckSkinFolder(const std::wstring& folder, const std::wstring& skin);
