// The daily log file in the temporary folder, behind LogInfo and the install trace.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

class CQVBaseLog {
 public:
  static CQVBaseLog& Instance();
  virtual ~CQVBaseLog() = default;

  // Opens the dated file for `path` (ANSI), after removing older days' files.
  void InitLogger(const char* path);

  // Set once by InitLogger, before any worker thread starts; read through copies.
  std::shared_ptr<spdlog::logger> logger;

 private:
  CQVBaseLog() = default;
};

// The temporary folder followed by "Install.log".
std::wstring LogPath();
// Asks the system to remove LogPath() at the next restart.
void ScheduleLogRemoval();
// Start-up's first act: removes the base file and opens the log.
void PrepareLogFile();

// One info line, when the log is open.
template <typename... Args>
void LogInfoRaw(fmt::format_string<Args...> format, Args&&... args) {
  const std::shared_ptr<spdlog::logger> logger = CQVBaseLog::Instance().logger;
  if (logger) logger->info(format, std::forward<Args>(args)...);
}

// The source unit's file name without folders and extension.
constexpr std::string_view LogUnitName(std::string_view file) {
  const size_t slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  return file.substr(0, file.find('.'));
}

// "[unit function: line] " before the caller's fmt-style format. Inside a lambda
// __func__ is "operator()": name the enclosing function with LogInfoIn.
#define LogInfoIn(function, line, format, ...) \
  LogInfoRaw("[{} {}: {}] " format, LogUnitName(__FILE__), function, line, ##__VA_ARGS__)
#define LogInfoAt(line, format, ...) LogInfoIn(__func__, line, format, ##__VA_ARGS__)
#define LogInfo(format, ...) LogInfoAt(__LINE__, format, ##__VA_ARGS__)
