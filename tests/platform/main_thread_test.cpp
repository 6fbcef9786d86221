/*
 * Tests the main-thread call queue. From a worker, Synchronize queues a call, waits until the main
 * thread has run it, and rethrows its exception in the worker; on the main thread it runs the call
 * at once. QueueOnMainThread queues without waiting. CheckSynchronize runs queued calls on the
 * main thread and returns whether any ran; given a timeout, it waits that long unless woken.
 * WakeMainThread ends such a wait. The tests drive the queue with PumpUntil until a worker's flag
 * is set.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <spawnlink/MainThread.h>

#include "Pump.h"

using namespace spawnlink;
using namespace std::chrono_literals;
using spawnlink::testing::PumpUntil;

TEST(MainThread, SynchronizeRunsOnTheMainThreadAndRethrowsInTheWorker) {
  ASSERT_TRUE(IsMainThread());
  std::atomic<int> hook_calls{0};
  // The hook counts each request to wake the main thread.
  SetWakeMainThreadHook([&] { ++hook_calls; });
  bool ran_on_main = false;
  std::string caught;
  std::atomic<bool> worker_done{false};
  std::thread worker([&] {
    ran_on_main = IsMainThread();  // false here
    Synchronize([&] { ran_on_main = IsMainThread(); });
    try {
      Synchronize([] { throw std::runtime_error("from the main thread"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    worker_done = true;
    WakeMainThread();
  });
  EXPECT_TRUE(PumpUntil([&] { return worker_done.load(); }));
  worker.join();
  SetWakeMainThreadHook({});
  EXPECT_TRUE(ran_on_main);
  EXPECT_EQ(caught, "from the main thread");
  EXPECT_GE(hook_calls.load(), 3);  // two queued calls and the wake
}

TEST(MainThread, SynchronizeOnTheMainThreadRunsAtOnce) {
  bool ran = false;
  Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(CheckSynchronize());
  EXPECT_THROW(Synchronize([] { throw std::logic_error("x"); }), std::logic_error);
}

TEST(MainThread, QueuedCallThatThrowsLeavesTheQueueOnce) {
  int later = 0;
  QueueOnMainThread([] { throw std::runtime_error("queued"); });
  QueueOnMainThread([&] { ++later; });
  // The throwing call leaves the queue before its exception propagates, which also stops the
  // second call this time. The next CheckSynchronize runs only the second call, and a third finds
  // the queue empty.
  EXPECT_THROW(CheckSynchronize(), std::runtime_error);
  EXPECT_EQ(later, 0);
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(later, 1);
  EXPECT_FALSE(CheckSynchronize());
}

TEST(MainThread, WakeEndsTheWaitEvenWhenItCameFirst) {
  const auto start = std::chrono::steady_clock::now();
  WakeMainThread();  // before the wait: not lost
  // The earlier wake is kept, so this one-hour wait returns false at once with nothing queued.
  EXPECT_FALSE(CheckSynchronize(std::chrono::hours(1)));
  std::thread waker([] { WakeMainThread(); });
  EXPECT_FALSE(CheckSynchronize(std::chrono::hours(1)));
  waker.join();
  // Both waits ended by a wake, far short of their hour-long timeouts.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

TEST(MainThread, CallsQueuedFromManyWorkersAllRunInOrderPerWorker) {
  constexpr int kWorkers = 4, kCalls = 200;
  std::vector<std::vector<int>> seen(kWorkers);
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kCalls; ++i) {
        if (i % 2 == 0) {
          Synchronize([&, w, i] { seen[w].push_back(i); });
        } else {
          QueueOnMainThread([&, w, i] { seen[w].push_back(i); });
        }
      }
      // This worker's calls run in the order queued, so once this empty call has run, all its
      // earlier calls have too.
      Synchronize([] {});  // everything this worker queued ran before this
      ++finished;
    });
  }
  EXPECT_TRUE(PumpUntil([&] { return finished.load() == kWorkers; }));
  for (auto& worker : workers) worker.join();
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_EQ(seen[w].size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(seen[w][i], i);
  }
}
