// The process's log in memory for a test's scope: the lines written, without the file's
// stamp.
#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <string>
#include <vector>

#include "qvbase/log/qvbaselog.h"

// Points the shared logger at an in-memory stream for its lifetime; the destructor resets the
// logger rather than restoring an earlier one.
class CLogCapture {
 public:
  CLogCapture() {
    auto logger = std::make_shared<spdlog::logger>("log_capture",
                                                   std::make_shared<spdlog::sinks::ostream_sink_st>(stream_));
    // Writes only the message text, so lines compare exactly with the expected strings.
    logger->set_pattern("%v");
    CQVBaseLog::Instance().logger = logger;
  }
  ~CLogCapture() { CQVBaseLog::Instance().logger.reset(); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(stream_.str());
    for (std::string line; std::getline(in, line);) {
      // Drops a trailing carriage return left by CRLF line ends.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

 private:
  std::ostringstream stream_;
};
