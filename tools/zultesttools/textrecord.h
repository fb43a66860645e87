// One text per output line: how the tools print texts that may hold line breaks.
#pragma once

#include <string>

namespace zultest {

// Backslash, CR, LF, tab and other control bytes become C escapes (\\ \r \n \t \xHH),
// so a record never spans lines and its own line breaks stay visible. UTF-8 passes.
std::string EscapeRecord(const std::string& text);

// Lines on stdout end with a bare line feed, as readers on either side expect.
void UseBinaryStdout();

// Writes `line` and a line feed to stdout and flushes, so a reader sees it at once.
void PrintLine(const std::string& line);

}  // namespace zultest
