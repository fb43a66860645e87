// The installer's command line: "/"-separated tokens, each a key, a blank and a value.
#pragma once

#include <map>
#include <string>

using CommandLineArgs = std::map<std::wstring, std::wstring>;

CommandLineArgs ParseCommandLine(const std::wstring& commandLine);
