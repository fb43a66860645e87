/*
 * Converts between code-page text and UTF-16. One call measures the output, and a second writes
 * into a string of that size. Null or empty input, or a measure that fails, gives an empty string.
 */
#include "textconv.h"

#include <cstring>
#include <cwctype>

std::wstring MultiByteToWide(const char* text, size_t length, UINT codePage) {
  if (!text || length == 0) return std::wstring();
  // The length is given, so the string's terminator is neither read nor converted.
  const int units = MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), nullptr, 0);
  std::wstring result(units > 0 ? units : 0, L'\0');
  if (units > 0) MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), &result[0], units);
  return result;
}

std::wstring MultiByteToWide(const char* text, UINT codePage) {
  // The length comes from strlen, so conversion stops at the first zero byte.
  return MultiByteToWide(text, text ? strlen(text) : 0, codePage);
}

std::string WideToMultiByte(const wchar_t* text, UINT codePage) {
  if (!text || !*text) return std::string();
  const int length = static_cast<int>(wcslen(text));
  const int bytes = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string result(bytes > 0 ? bytes : 0, '\0');
  if (bytes > 0) WideCharToMultiByte(codePage, 0, text, length, &result[0], bytes, nullptr, nullptr);
  return result;
}

// iswspace decides what is trimmed; text that is all white space gives an empty string.
std::wstring TrimWhiteSpace(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && iswspace(text[begin])) ++begin;
  while (end > begin && iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}
