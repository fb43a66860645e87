// Conversions between UTF-16 and the 8-bit encodings used at the program's edges.
#pragma once

#include <windows.h>

#include <string>

std::wstring MultiByteToWide(const char* text, UINT codePage);
std::wstring MultiByteToWide(const char* text, size_t length, UINT codePage);
std::string WideToMultiByte(const wchar_t* text, UINT codePage);

// A null source gives the empty text.
inline std::wstring Utf8ToWide(const char* text) { return MultiByteToWide(text, CP_UTF8); }
inline std::string WideToUtf8(const wchar_t* text) { return WideToMultiByte(text, CP_UTF8); }
inline std::wstring AnsiToWide(const char* text) { return MultiByteToWide(text, CP_THREAD_ACP); }
inline std::string WideToAnsi(const wchar_t* text) { return WideToMultiByte(text, CP_THREAD_ACP); }
inline std::string WideToUtf8(const std::wstring& text) { return WideToUtf8(text.c_str()); }

// `text` without white space at either end.
std::wstring TrimWhiteSpace(const std::wstring& text);
