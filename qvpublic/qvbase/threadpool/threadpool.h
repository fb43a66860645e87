// A small fixed-size pool of worker threads running queued tasks in order of arrival.
// Every worker initialises COM (apartment-threaded) and OLE for itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "threadtask.h"

class IThreadPool {
 public:
  // True when the pool is not running.
  virtual bool IsStopped() = 0;
  virtual ~IThreadPool() = default;
};

class ThreadPoolImpl : public IThreadPool {
 public:
  ThreadPoolImpl() = default;
  // Stops the pool: waits for running tasks, discards queued ones.
  ~ThreadPoolImpl() override;
  ThreadPoolImpl(const ThreadPoolImpl&) = delete;
  ThreadPoolImpl& operator=(const ThreadPoolImpl&) = delete;

  bool IsStopped() override { return !running; }

  // Starts threadCount workers; does nothing while running.
  void Start();
  // Queues a task (before Start too); true when the queue is not empty afterwards.
  bool AddTask(const std::shared_ptr<IThreadTask>& task);
  // Queues an EasyTask0 around `work`.
  bool AddTask(std::function<void()> work);
  // Ends the workers after their running tasks; queued tasks never run. Called from
  // one of this pool's own workers it raises std::system_error
  // (resource_deadlock_would_occur).
  void Stop();

  // Tests only: runs on a worker that found the queue empty, under queueLock, just
  // before it waits.
  static void (*beforeWaitHook)(ThreadPoolImpl* pool);

 protected:
  std::list<std::shared_ptr<IThreadTask>> runningTasks;
  std::mutex runningLock;
  std::list<std::shared_ptr<IThreadTask>> queue;
  std::mutex queueLock;
  std::vector<std::thread> threads;
  std::atomic<bool> running{false};
  std::condition_variable wakeup;
  int32_t threadCount = 1;

 private:
  void WorkerLoop();
  std::shared_ptr<IThreadTask> TakeTask();
};
