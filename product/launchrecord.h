// The payload's programs record how they were started: one UTF-8 line appended to
// "launch-record.txt" beside the program.
#pragma once

#include <string>

void AppendLaunchRecord(const std::wstring& line);
