/*
 * Keeps the process's one daily log file and the install trace's fixed path. InitLogger first
 * removes files of the same base name from other days, then opens a spdlog daily sink registered
 * as "both" and stores it in the singleton. LogInfo reads that logger through a copy.
 * PrepareLogFile ties LogPath to InitLogger at start-up, and ScheduleLogRemoval asks the system to
 * delete that path at the next restart.
 */
#include "qvbaselog.h"

#include <windows.h>
#include <shlwapi.h>

#include <spdlog/sinks/daily_file_sink.h>

#include <cstdio>
#include <cstring>

#include "qvbase/base/textconv.h"
#include "qvbase/base/syscalls.h"

namespace {

// Removes the files of `baseName` from other days: every name whose part before
// the first underscore is the base name, except today's.
void RemoveOldLogs(const char* folder, const char* baseName) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char today[MAX_PATH];
  // This is the name the daily sink gives today's file (base, underscore, year-month-day, ".log"),
  // so the current file is never deleted.
  snprintf(today, sizeof today, "%s_%d-%02d-%02d.log", baseName, now.wYear, now.wMonth, now.wDay);

  char pattern[MAX_PATH];
  snprintf(pattern, sizeof pattern, "%s\\*.*", folder);
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) {
    printf("搜索失败!");
    return;
  }
  do {
    const char* name = entry.cFileName;
    if (!strcmp(name, ".") || !strcmp(name, "..") || !strcmp(name, today)) continue;
    const char* underscore = strchr(name, '_');
    // A name with no underscore counts whole as its stem. With base "Install", "Install_x.log" has
    // stem 7 and is deleted. "Install.log" (stem 11) and "Installer_x.log" (stem 9) are kept.
    const size_t stem = underscore ? static_cast<size_t>(underscore - name) : strlen(name);
    if (stem != strlen(baseName) || strncmp(name, baseName, stem) != 0) continue;
    char path[2 * MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", folder, name);
    DeleteFileA(path);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

}  // namespace

CQVBaseLog& CQVBaseLog::Instance() {
  static CQVBaseLog log;
  return log;
}

void CQVBaseLog::InitLogger(const char* path) {
  // A null or over-long path returns before anything is deleted or opened, so the logger stays
  // null and LogInfo writes nothing.
  if (!path || strlen(path) >= MAX_PATH) {
    OutputDebugStringA("InitLogger: log path too long");
    return;
  }
  char folder[MAX_PATH];
  strcpy(folder, path);
  // For "C:\Temp\Install.log" the steps give base name "Install" and folder "C:\Temp".
  PathRemoveExtensionA(folder);
  char baseName[MAX_PATH];
  strcpy(baseName, PathFindFileNameA(folder));
  PathRemoveFileSpecA(folder);
  RemoveOldLogs(folder, baseName);

  try {
    // The file rotates at 23:59 local time, and the last argument keeps it from being truncated
    // when opened.
    auto sink = std::make_shared<spdlog::sinks::daily_file_sink_mt>(AnsiToWide(path), 23, 59, false);
    auto created = std::make_shared<spdlog::logger>("both", sink);
    logger = created;
    spdlog::register_logger(created);
    created->set_level(spdlog::level::info);
    created->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] [%t] %v", spdlog::pattern_time_type::local);
    // Each info line is flushed at once, so the file is complete even if the process ends
    // abruptly.
    created->flush_on(spdlog::level::info);
  } catch (const spdlog::spdlog_ex& error) {
    OutputDebugStringA(error.what());
  } catch (...) {
    OutputDebugStringA("Unknown exception in InitLogger");
  }
}

std::wstring LogPath() {
  wchar_t folder[MAX_PATH] = {};
  // If GetTempPathW fails, the buffer stays empty and the result is the bare relative name
  // "Install.log".
  GetTempPathW(MAX_PATH, folder);
  PathAddBackslashW(folder);
  return std::wstring(folder) + L"Install.log";
}

void ScheduleLogRemoval() { Sys().moveFileEx(LogPath().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }

void PrepareLogFile() {
  const std::wstring path = LogPath();
  // The result is ignored, so a missing file is no failure.
  Sys().deleteFile(path.c_str());
  CQVBaseLog::Instance().InitLogger(WideToAnsi(path.c_str()).c_str());
}
