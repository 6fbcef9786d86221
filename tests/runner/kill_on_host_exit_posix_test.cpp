// The host-death guard as a host's runs meet it on POSIX: a guard that takes no messages (stopped
// by a debugger, SIGSTOP or a frozen cgroup) never holds up a start; it fails with its reason.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include <spawnlink/StartError.h>

#include "HostDeathGuard.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;

// SIGCONT for a stopped process when it goes, whatever the test's outcome.
struct Stopped {
  explicit Stopped(pid_t stopped) : pid(stopped) {}
  ~Stopped() { ::kill(pid, SIGCONT); }
  pid_t pid;
};

TEST(KillOnHostExitPosix, AStoppedGuardFailsStartsWithItsReasonAndNeverHangsThem) {
  {
    RunRecorder first;  // makes the guard
    first.Use("child-script", {});
    ASSERT_TRUE(first.link.Execute());
    ASSERT_TRUE(first.RunUntilExit());
  }
  const pid_t guard = os::detail::HostDeathGuardPid();
  ASSERT_GT(guard, 0);
  ASSERT_EQ(::kill(guard, SIGSTOP), 0);
  Stopped stopped(guard);
  // Each start and each end tells the guard; its socket is full after some hundred messages. The
  // start that finds no room fails, and returns.
  std::error_code refused;
  int runs = 0;
  for (; runs < 3000; ++runs) {
    RunRecorder run;
    run.Use("child-script", {});
    if (!run.link.Execute()) {
      refused = run.link.LastError();
      EXPECT_TRUE(run.HasEvent("error:" + std::to_string(peCreateProcess)));
      break;
    }
    ASSERT_TRUE(run.RunUntilExit());
  }
  EXPECT_EQ(refused, make_error_code(StartError::kHostGuardUnresponsive)) << "after " << runs;
  EXPECT_EQ(refused, std::errc::resource_unavailable_try_again);

  // Going on, the guard reads its socket, the forgets held meanwhile follow, and starts work again
  // with the same guard.
  ::kill(guard, SIGCONT);
  bool ran = false;
  for (int tries = 0; tries < 500 && !ran; ++tries) {
    RunRecorder run;
    run.Use("child-script", {});
    if (run.link.Execute()) {
      ASSERT_TRUE(run.RunUntilExit());
      ran = true;
    } else {
      ASSERT_EQ(run.link.LastError(), make_error_code(StartError::kHostGuardUnresponsive));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_TRUE(ran);
  EXPECT_EQ(os::detail::HostDeathGuardPid(), guard);
}

}  // namespace
}  // namespace spawnlink
