// A task queued on a thread pool, and the task that wraps a plain callable.
#pragma once

#include <functional>
#include <utility>

class IThreadPool;

class IThreadTask {
 public:
  // The pool hands itself over when the task is queued.
  virtual void SetThreadPool(IThreadPool* pool) = 0;
  // The pool is stopping while this task runs.
  virtual void Cancel() = 0;
  // The task's work, on a worker thread.
  virtual void Run() = 0;

 protected:
  // Shared handles delete through the concrete type.
  ~IThreadTask() = default;
};

class EasyTask0 : public IThreadTask {
 public:
  explicit EasyTask0(std::function<void()> work) : work(std::move(work)) {}
  virtual ~EasyTask0() = default;

  void SetThreadPool(IThreadPool* threadPool) override { pool = threadPool; }
  void Cancel() override {}
  // An empty callable raises std::bad_function_call: a programming error.
  void Run() override { work(); }

  IThreadPool* pool = nullptr;  // not owned
  std::function<void()> work;
};
