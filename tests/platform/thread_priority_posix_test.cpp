/*
 * Checks on Linux that a priority set on a suspended TThread takes effect in that thread alone.
 * ProbeThread reads its own scheduling policy and nice value in Execute, and the test compares
 * them with the level each TThreadPriority maps to. Afterwards the calling thread's nice value and
 * policy must be unchanged.
 */
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Thread.h"

using namespace spawnlink;

namespace {

// Records the scheduling the thread runs with.
class ProbeThread : public TThread {
 public:
  // Created suspended so SetPriority runs before Execute; the destructor waits so Execute never
  // outlives the fields it writes.
  ProbeThread() : TThread(true) {}
  ~ProbeThread() override { WaitFor(); }
  int policy = -1;
  int nice = 99;

 protected:
  void Execute() override {
    // Argument 0 and gettid both name the calling thread, so these read the worker's own settings.
    policy = sched_getscheduler(0);
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  }
};

}  // namespace

TEST(TThreadPriority, AppliesBeforeResumeToThatThreadOnly) {
  struct Case {
    TThreadPriority priority;
    int policy;
    int nice;
  };
  const Case cases[] = {
      {TThreadPriority::tpIdle, SCHED_IDLE, -1},  // nice not examined
      {TThreadPriority::tpLowest, SCHED_OTHER, 10},
      {TThreadPriority::tpLower, SCHED_OTHER, 5},
      {TThreadPriority::tpNormal, SCHED_OTHER, 0},
      {TThreadPriority::tpHigher, SCHED_OTHER, -5},
      {TThreadPriority::tpHighest, SCHED_OTHER, -10},
      {TThreadPriority::tpTimeCritical, SCHED_OTHER, -20},
  };
  // Bounds the expected nice when an unprivileged thread may not go below it, and is checked again
  // at the end.
  const int own_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  for (const Case& c : cases) {
    ProbeThread thread;
    ASSERT_NO_THROW(thread.SetPriority(c.priority));
    EXPECT_EQ(thread.Priority(), c.priority);
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(thread.policy, c.policy) << static_cast<int>(c.priority);
    if (c.policy != SCHED_OTHER) continue;
    if (c.nice < own_nice && geteuid() != 0) {
      // Raising may be refused: then the closest allowed, between the two.
      EXPECT_GE(thread.nice, c.nice) << static_cast<int>(c.priority);
      EXPECT_LE(thread.nice, own_nice) << static_cast<int>(c.priority);
    } else {
      EXPECT_EQ(thread.nice, c.nice) << static_cast<int>(c.priority);
    }
  }
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), own_nice);
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
}

TEST(TThreadPriority, IdleThreadCanReturnToNormal) {
  if (geteuid() != 0) GTEST_SKIP() << "leaving SCHED_IDLE may need privilege";
  ProbeThread thread;
  thread.SetPriority(TThreadPriority::tpIdle);
  thread.SetPriority(TThreadPriority::tpNormal);
  thread.Resume();
  thread.WaitFor();
  EXPECT_EQ(thread.policy, SCHED_OTHER);
  EXPECT_EQ(thread.nice, 0);
}
