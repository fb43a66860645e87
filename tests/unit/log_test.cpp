/*
 * Checks the logger over its whole life in one process: removal of old files, appending to today's
 * dated file, and the exact line layout written by LogInfo, TraceInstallMgr and DebugTrace.
 * ReadAll reads the file back as raw bytes. Today builds the dated name that the logger actually
 * writes. Two smaller tests check the path from LogPath and the delayed delete that
 * ScheduleLogRemoval records in the registry.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "qvbase/base/debugtrace.h"
#include "qvbase/log/qvbaselog.h"
#include "testfiles.h"
#include "testinstaller.h"
#include "qvbase/base/textconv.h"
#include "zulinstaller/installmgr.h"

namespace {

// Binary mode keeps the \r\n line ends that the regex expects.
std::string ReadAll(const std::wstring& path) {
  std::ifstream in(WideToAnsi(path.c_str()), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Gives the base, an underscore, a zero-padded year-month-day date and ".log", using local time.
std::wstring Today(const wchar_t* base) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t name[64];
  _snwprintf(name, 64, L"%s_%04d-%02d-%02d.log", base, now.wYear, now.wMonth, now.wDay);
  return name;
}

// One process may open the log once (the logger is registered by name), so this
// test covers the whole life of a log: cleanup, append, pattern and both writers.
TEST(Log, CleansOldFilesAppendsAndWritesTheLinePattern) {
  zultest::CTempFolder folder(L"unit_log_folder");
  const std::wstring today = folder.File(Today(L"Install"));
  // Every Install file other than today's log goes, whether dated or not.
  const char* removed[] = {"Install_old.txt", "Install", "Install_2026-12-07.log", "Install_x_y.log"};
  // Other base names survive, even Installer, which starts with Install.
  const char* kept[] = {"Installer_2026-12-07.log", "Other.log"};
  for (const char* name : removed) WriteTestFile(folder.File(AnsiToWide(name)));
  for (const char* name : kept) WriteTestFile(folder.File(AnsiToWide(name)));
  { std::ofstream(WideToAnsi(today.c_str()), std::ios::binary) << "earlier run\r\n"; }

  EXPECT_FALSE(CQVBaseLog::Instance().logger);
  LogInfo("before the log opens");  // dropped without a logger
  // The name passed in is Install.log, but the file written is the dated one from Today.
  CQVBaseLog::Instance().InitLogger(WideToAnsi(folder.File(L"Install.log").c_str()).c_str());
  ASSERT_TRUE(CQVBaseLog::Instance().logger);
  EXPECT_EQ(CQVBaseLog::Instance().logger->name(), "both");

  for (const char* name : removed) EXPECT_FALSE(Exists(folder.File(AnsiToWide(name)))) << name;
  for (const char* name : kept) EXPECT_TRUE(Exists(folder.File(AnsiToWide(name)))) << name;

  LogInfo("value={} text={}", 42, "x");
  TraceInstallMgr("Probe", 12, L"line with end %d\r\n", 7);
  // 5000 characters go in, and the pattern expects 4095, so long messages are cut.
  TraceInstallMgr("Probe", 13, L"%s", std::wstring(5000, L'w').c_str());
  TraceInstallMgr("Probe", 14, L"\r\n");  // nothing left to log
  // The debugger's trace, in one line each; a failure's three lines in one.
  DebugTrace(L"traced %d\r\n", 5);
  DebugTrace(L"\r\n");  // nothing left to log
  SetLastError(ERROR_ACCESS_DENIED);
  DebugTraceFailureAt(L"Probe failed.\r\n", L"probe.cpp", 77);
  // 5 in the expected failure line is ERROR_ACCESS_DENIED, the error set before the call.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(ERROR_FILE_NOT_FOUND);
  DebugTrace(L"keeps the last error");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  const std::string content = ReadAll(today);
  const std::string stamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info\] \[\d+\] )";
  // The file must match as a whole. Keeping "earlier run" first shows the log appends, and lines
  // that were only a line end leave no entry.
  const std::regex expected(
      "earlier run\r\n" +
      stamp + R"(\[log_test TestBody: \d+\] value=42 text=x\r\n)" +
      stamp + R"(\[installmgr Probe: 12\] line with end 7\r\n)" +
      stamp + R"(\[installmgr Probe: 13\] w{4095}\r\n)" +
      stamp + R"(\[trace\] traced 5\r\n)" +
      stamp + R"(\[trace\] Probe failed\. \(file probe\.cpp, line 77, error 5\)\r\n)" +
      stamp + R"(\[trace\] keeps the last error\r\n)");
  EXPECT_TRUE(std::regex_match(content, expected)) << content.substr(0, 600);
  EXPECT_EQ(content.find("before the log opens"), std::string::npos);
}

TEST(Log, PathIsInstallLogInTheTemporaryFolder) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends with a backslash, so the name is simply appended.
  EXPECT_EQ(LogPath(), std::wstring(temp) + L"Install.log");
}

TEST(Log, RemovalIsScheduledForTheNextRestart) {
  ScheduleLogRemoval();
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                          KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  std::wstring pending(32768, L'\0');
  DWORD bytes = static_cast<DWORD>(pending.size() * sizeof(wchar_t));
  const LONG status = RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&pending[0]), &bytes);
  RegCloseKey(key);
  ASSERT_EQ(status, ERROR_SUCCESS);
  // The byte count from the query becomes a count of wide characters.
  pending.resize(bytes / sizeof(wchar_t));
  // Pairs of source and (empty) target: the source is the log path in NT form.
  const std::wstring entry = L"\\??\\" + LogPath() + std::wstring(1, L'\0') + std::wstring(1, L'\0');
  EXPECT_NE(pending.find(entry), std::wstring::npos);
}

}  // namespace
