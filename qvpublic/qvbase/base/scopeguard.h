// Runs a stored cleanup when the scope is left, on every path.
#pragma once

#include <functional>
#include <utility>

class ScopeGuard {
 public:
  explicit ScopeGuard(std::function<void()> cleanup) : cleanup_(std::move(cleanup)) {}
  ~ScopeGuard() {
    if (cleanup_) cleanup_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  // The resource changed hands: nothing to clean up here any more.
  void Dismiss() { cleanup_ = nullptr; }

 private:
  std::function<void()> cleanup_;
};
