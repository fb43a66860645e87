#include "threadpool.h"

#include <objbase.h>
#include <ole2.h>

#include <algorithm>

void (*ThreadPoolImpl::beforeWaitHook)(ThreadPoolImpl* pool) = nullptr;

ThreadPoolImpl::~ThreadPoolImpl() {
  Stop();
  // A worker that tried to stop its own pool left itself unjoined; a joinable thread
  // destroyed ends the process, so finish what Stop could not.
  for (std::thread& thread : threads) {
    if (!thread.joinable()) continue;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

void ThreadPoolImpl::Start() {
  if (running.exchange(true)) return;
  for (int32_t i = 0; i < threadCount; ++i) threads.emplace_back(&ThreadPoolImpl::WorkerLoop, this);
}

bool ThreadPoolImpl::AddTask(const std::shared_ptr<IThreadTask>& task) {
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(queueLock);
    task->SetThreadPool(this);
    queue.push_back(task);
    queued = !queue.empty();
  }
  wakeup.notify_one();
  return queued;
}

bool ThreadPoolImpl::AddTask(std::function<void()> work) {
  return AddTask(std::make_shared<EasyTask0>(std::move(work)));
}

void ThreadPoolImpl::Stop() {
  if (!running) return;
  {
    // Under the lock a worker holds between its check and its wait: it cannot miss this.
    std::lock_guard<std::mutex> lock(queueLock);
    running.exchange(false);
    wakeup.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(runningLock);
    for (const std::shared_ptr<IThreadTask>& task : runningTasks) {
      std::shared_ptr<IThreadTask> share = task;
      share->Cancel();
    }
  }
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  {
    std::lock_guard<std::mutex> lock(queueLock);
    queue.clear();
  }
  threads.clear();
}

// The next task, or none when the pool stopped.
std::shared_ptr<IThreadTask> ThreadPoolImpl::TakeTask() {
  std::unique_lock<std::mutex> lock(queueLock);
  while (queue.empty() && running) {
    if (beforeWaitHook) beforeWaitHook(this);
    wakeup.wait(lock);
  }
  if (!running || queue.empty()) return nullptr;
  std::shared_ptr<IThreadTask> task = std::move(queue.front());
  queue.pop_front();
  return task;
}

void ThreadPoolImpl::WorkerLoop() {
  CoInitialize(nullptr);
  OleInitialize(nullptr);
  while (running) {
    std::shared_ptr<IThreadTask> task = TakeTask();
    if (!task) continue;
    {
      std::lock_guard<std::mutex> lock(runningLock);
      runningTasks.push_back(task);
    }
    task->Run();
    {
      std::lock_guard<std::mutex> lock(runningLock);
      const auto entry = std::find(runningTasks.begin(), runningTasks.end(), task);
      if (entry != runningTasks.end()) runningTasks.erase(entry);
    }
  }
  OleUninitialize();
  CoUninitialize();
}
