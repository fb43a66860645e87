/*
 * Splits the command line at every '/' into tokens. A token's text up to its first blank is the
 * key, and the rest, trimmed and unquoted, is its value; a token with no blank gets an empty
 * value, and a later duplicate key replaces the earlier one.
 */
#include "commandline.h"

namespace {

bool IsTrimmed(wchar_t c) { return c == L' ' || c < 30; }

std::wstring TrimValue(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  std::wstring value = text.substr(begin, end - begin);
  // Only one pair of quotes is removed, and only after trimming, so ` "C:\App" ` gives C:\App.
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
    value = value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

CommandLineArgs ParseCommandLine(const std::wstring& commandLine) {
  CommandLineArgs args;
  size_t start = 0;
  // Using <= reads the text after the last '/'. For `setup.exe /InstallSlience true` the tokens
  // are "setup.exe " (key setup.exe, value "") and "InstallSlience true" (value "true"). Empty
  // tokens, such as one before a leading '/', are skipped by end > start.
  while (start <= commandLine.size()) {
    size_t end = commandLine.find(L'/', start);
    if (end == std::wstring::npos) end = commandLine.size();
    if (end > start) {
      const std::wstring token = commandLine.substr(start, end - start);
      const size_t space = token.find(L' ');
      if (space == std::wstring::npos)
        args[token] = std::wstring();
      else
        args[token.substr(0, space)] = TrimValue(token.substr(space));
    }
    start = end + 1;
  }
  return args;
}
