// Helpers shared by the pool, statistics and rystat tests.
#pragma once

#include <windows.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "qvbase/stat/qvstatmodule.h"
#include "qvbase/threadpool/threadpool.h"

// True once the pool has run everything queued before this call (ten seconds at most).
inline bool Drain(ThreadPoolImpl& pool) {
  auto done = std::make_shared<std::promise<void>>();
  pool.AddTask([done] { done->set_value(); });
  return done->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// "a.b.c.d"
inline std::string VersionText(const StatVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "." +
         std::to_string(v.revision);
}

// A file next to this test program.
inline std::wstring BesideTests(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  folder.resize(folder.find_last_of(L'\\') + 1);
  return folder + name;
}
