/*
 * Exercises TThread's life cycle: threads start suspended, run after Resume and are joined with
 * WaitFor. BodyThread runs a lambda as Execute and exposes Synchronize and a TerminatedSet hook;
 * SpinThread loops until Terminated and reports through globals. The cases cover where
 * synchronized calls and OnTerminate run, termination before Resume, discarding an unstarted
 * thread, kept exceptions and destructor stops.
 */
#include "Thread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/MainThread.h>

using namespace spawnlink;

namespace {

// A thread whose Execute is a function; it waits for itself in its destructor, as a thread
// with members of its own must.
class BodyThread : public TThread {
 public:
  explicit BodyThread(std::function<void(BodyThread&)> body)
      : TThread(true), body_(std::move(body)) {}
  // Stopping here, before body_ is destroyed, keeps a running Execute from calling a destroyed
  // function.
  ~BodyThread() override {
    Terminate();
    WaitFor();
  }
  using TThread::Synchronize;
  std::function<void()> on_terminated_set;

 protected:
  void Execute() override { body_(*this); }
  void TerminatedSet() override {
    if (on_terminated_set) on_terminated_set();
  }

 private:
  std::function<void(BodyThread&)> body_;
};

// Execute uses nothing of its own, so the base destructor alone may stop it.
std::atomic<bool> g_spin_started{false};
std::atomic<bool> g_spin_saw_terminated{false};
class SpinThread : public TThread {
 public:
  SpinThread() : TThread(true) {}

 protected:
  void Execute() override {
    g_spin_started = true;
    while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Checked after the destructor returns, so true shows Execute saw Terminated and left its loop
    // by then.
    g_spin_saw_terminated = true;
  }
};

}  // namespace

TEST(TThread, WaitForKeepsRunningSynchronizedCallsThenOnTerminate) {
  std::vector<std::string> events;
  BodyThread thread([&](BodyThread& self) {
    for (int i = 0; i < 3; ++i) {
      self.Synchronize(
          [&, i] { events.push_back(std::to_string(i) + (IsMainThread() ? "m" : "w")); });
    }
  });
  thread.SetOnTerminate([&](TThread& sender) {
    events.push_back(std::string("end") + (IsMainThread() ? "m" : "w") +
                     (sender.Finished() ? "f" : "-"));
  });
  EXPECT_FALSE(thread.Finished());
  thread.Resume();
  thread.WaitFor();
  // Each synchronized call ran on the main thread, in order, while WaitFor waited; OnTerminate
  // came last, also on the main thread, with Finished already true, giving "endmf".
  EXPECT_EQ(events, (std::vector<std::string>{"0m", "1m", "2m", "endmf"}));
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.FatalException(), nullptr);
}

TEST(TThread, TerminatedBeforeResumeSkipsExecuteButRunsOnTerminate) {
  bool executed = false, terminated_handler = false;
  BodyThread thread([&](BodyThread&) { executed = true; });
  thread.SetOnTerminate([&](TThread&) { terminated_handler = true; });
  thread.Terminate();
  EXPECT_TRUE(thread.Terminated());
  // Resume is still needed for the thread to end and OnTerminate to run; Execute is skipped
  // because Terminated is already set.
  thread.Resume();
  thread.WaitFor();
  EXPECT_FALSE(executed);
  EXPECT_TRUE(terminated_handler);
  EXPECT_TRUE(thread.Finished());
}

TEST(TThread, NeverResumedIsDiscardedWithoutRunning) {
  bool executed = false, terminated_handler = false;
  {
    BodyThread thread([&](BodyThread&) { executed = true; });
    thread.SetOnTerminate([&](TThread&) { terminated_handler = true; });
  }
  // Runs any queued synchronized calls, so a pending handler from the discarded thread would show
  // by now.
  CheckSynchronize();
  EXPECT_FALSE(executed);
  EXPECT_FALSE(terminated_handler);
}

TEST(TThread, ExceptionFromExecuteIsKept) {
  bool terminated_handler = false;
  BodyThread thread([](BodyThread&) { throw std::runtime_error("execute failed"); });
  // Records Finished as OnTerminate runs, so true shows the exception neither skipped the handler
  // nor preceded Finished.
  thread.SetOnTerminate([&](TThread& sender) { terminated_handler = sender.Finished(); });
  thread.Resume();
  thread.WaitFor();
  EXPECT_TRUE(terminated_handler);
  ASSERT_NE(thread.FatalException(), nullptr);
  try {
    std::rethrow_exception(thread.FatalException());
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "execute failed");
  }
}

TEST(TThread, TerminateRunsTerminatedSetOnTheCallingThread) {
  std::atomic<bool> stop{false};
  bool set_on_main = false;
  BodyThread thread([&](BodyThread& self) {
    while (!stop.load()) std::this_thread::yield();
    EXPECT_TRUE(self.Terminated());
  });
  thread.on_terminated_set = [&] {
    set_on_main = IsMainThread();
    stop = true;
  };
  thread.Resume();
  // The body waits on its own flag, not Terminated, so it can leave only after TerminatedSet, run
  // inside this call, sets stop.
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(set_on_main);
}

TEST(TThread, DestructorStopsAResumedThread) {
  g_spin_saw_terminated = false;
  {
    SpinThread thread;
    thread.Resume();
    while (!g_spin_started) std::this_thread::yield();
  }
  EXPECT_TRUE(g_spin_saw_terminated);
}

TEST(TThread, WaitForFromAnotherThread) {
  std::atomic<bool> executed{false};
  BodyThread thread([&](BodyThread&) { executed = true; });
  thread.Resume();
  std::thread waiter([&] { thread.WaitFor(); });
  waiter.join();
  EXPECT_TRUE(executed);
  EXPECT_TRUE(thread.Finished());
}
