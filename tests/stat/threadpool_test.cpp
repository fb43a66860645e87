// The task pool: order, stopping, the lost wake-up, a worker stopping its own pool,
// and COM on the workers.
#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "qvbase/threadpool/threadpool.h"
#include "stattestsupport.h"

namespace {

using namespace std::chrono_literals;

// Task bodies append to one list, in the order they ran.
struct RunOrder {
  std::mutex lock;
  std::vector<int> ran;
  void Add(int id) {
    std::lock_guard<std::mutex> guard(lock);
    ran.push_back(id);
  }
  std::vector<int> Get() {
    std::lock_guard<std::mutex> guard(lock);
    return ran;
  }
};

class CountingTask : public IThreadTask {
 public:
  explicit CountingTask(std::function<void()> work) : work_(std::move(work)) {}
  void SetThreadPool(IThreadPool* pool) override { pool_ = pool; }
  void Cancel() override { ++cancels; }
  void Run() override { work_(); }
  IThreadPool* pool_ = nullptr;
  std::atomic<int> cancels{0};

 private:
  std::function<void()> work_;
};

TEST(ThreadPool, TasksQueuedBeforeStartRunInOrder) {
  ThreadPoolImpl pool;
  RunOrder order;
  EXPECT_TRUE(pool.IsStopped());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(pool.AddTask([&order, i] { order.Add(i); }));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(order.Get().empty()) << "nothing runs before Start";
  pool.Start();
  pool.Start();  // a second Start while running starts no second worker
  EXPECT_FALSE(pool.IsStopped());
  ASSERT_TRUE(Drain(pool));
  EXPECT_EQ(order.Get(), (std::vector<int>{0, 1, 2, 3, 4}));
  pool.Stop();
  EXPECT_TRUE(pool.IsStopped());
}

TEST(ThreadPool, StopFinishesTheRunningTaskAndDiscardsTheQueue) {
  ThreadPoolImpl pool;
  std::promise<void> started;
  std::atomic<bool> finished{false};
  RunOrder order;
  auto running = std::make_shared<CountingTask>([&] {
    started.set_value();
    std::this_thread::sleep_for(300ms);
    finished = true;
  });
  pool.AddTask(running);
  EXPECT_EQ(running->pool_, &pool) << "queuing hands the pool to the task";
  pool.AddTask([&order] { order.Add(1); });
  pool.AddTask([&order] { order.Add(2); });
  pool.Start();
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  pool.Stop();
  EXPECT_TRUE(finished) << "Stop returned before the running task ended";
  EXPECT_EQ(running->cancels, 1);
  EXPECT_TRUE(order.Get().empty()) << "queued tasks ran after Stop";
  EXPECT_TRUE(pool.IsStopped());
}

TEST(ThreadPool, StopBeforeStartKeepsTheQueue) {
  ThreadPoolImpl pool;
  RunOrder order;
  pool.AddTask([&order] { order.Add(7); });
  pool.Stop();
  EXPECT_TRUE(pool.IsStopped());
  pool.Start();
  ASSERT_TRUE(Drain(pool));
  EXPECT_EQ(order.Get(), std::vector<int>{7});
}

// The worker has found the queue empty and is about to wait: a task queued now (the
// hook queues it from another thread and gives it time to reach the lock) must still
// wake the worker, with no later AddTask to help.
ThreadPoolImpl* hookPool = nullptr;
std::atomic<bool> hookFired{false};
std::thread hookQueuer;
std::promise<void>* lateTaskRan = nullptr;

void QueueWhileWorkerChecks(ThreadPoolImpl* pool) {
  if (pool != hookPool || hookFired.exchange(true)) return;
  hookQueuer = std::thread([pool] { pool->AddTask([] { lateTaskRan->set_value(); }); });
  std::this_thread::sleep_for(200ms);
}

TEST(ThreadPool, TaskQueuedWhileTheWorkerChecksIsNotLost) {
  ThreadPoolImpl pool;
  std::promise<void> ran;
  lateTaskRan = &ran;
  hookPool = &pool;
  ThreadPoolImpl::beforeWaitHook = &QueueWhileWorkerChecks;
  pool.Start();
  const bool picked = ran.get_future().wait_for(10s) == std::future_status::ready;
  ThreadPoolImpl::beforeWaitHook = nullptr;
  EXPECT_TRUE(hookFired);
  EXPECT_TRUE(picked) << "the task queued during the worker's check was never run";
  pool.Stop();
  if (hookQueuer.joinable()) hookQueuer.join();
}

TEST(ThreadPool, WorkerStoppingItsOwnPoolGetsTheDeadlockError) {
  std::error_code error;
  {
    ThreadPoolImpl pool;
    std::promise<void> done;
    pool.AddTask([&] {
      try {
        pool.Stop();
      } catch (const std::system_error& e) {
        error = e.code();
      }
      done.set_value();
    });
    pool.Start();
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(pool.IsStopped());
  }  // the pool goes with its worker still unjoined: the process must live on
  EXPECT_EQ(error, std::errc::resource_deadlock_would_occur);
}

TEST(ThreadPool, WorkersHaveComInitialised) {
  ThreadPoolImpl pool;
  HRESULT result = E_FAIL;
  APTTYPE type = APTTYPE_CURRENT;
  HRESULT oleAgain = E_FAIL;
  DWORD workerThread = 0;
  pool.AddTask([&] {
    APTTYPEQUALIFIER qualifier;
    result = CoGetApartmentType(&type, &qualifier);
    oleAgain = OleInitialize(nullptr);  // S_FALSE: this thread has OLE already
    if (SUCCEEDED(oleAgain)) OleUninitialize();
    workerThread = GetCurrentThreadId();
  });
  pool.Start();
  ASSERT_TRUE(Drain(pool));
  pool.Stop();
  EXPECT_NE(workerThread, GetCurrentThreadId());
  EXPECT_EQ(result, S_OK);
  // Single-threaded: the first such apartment of a process is its main one.
  EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
  EXPECT_EQ(oleAgain, S_FALSE);
}

}  // namespace
