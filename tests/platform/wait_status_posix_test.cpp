// What a child's wait status means, with and without a stop sent: its reason-giving details and
// the exit code a run reports.
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "WaitStatus.h"

namespace spawnlink::os::detail {
namespace {

// A signal end counts as the stop's here only when it matches what was sent: SIGKILL with the kill
// flag, SIGTERM with the ask flag; in these cases no exit does.
TEST(DecodeWaitStatus, TheStatusDecidesWhetherTheStopEndedTheChild) {
  const StopSent none{};
  const StopSent killed{true, false, 0};
  const StopSent asked{true, true, 0};
  struct Case {
    const char* what;
    int code;
    int status;
    StopSent stop;
    std::uint32_t exit_code;
    bool ended_by_stop;
    bool crashed;
  };
  // An end caused by the stop reports code 0; another signal end reports the negated signal as
  // unsigned, e.g. SIGTERM 15 gives 0xFFFFFFF1.
  const Case cases[] = {
      {"an exit", CLD_EXITED, 3, none, 3, false, false},
      {"an exit as the kill came", CLD_EXITED, 3, killed, 3, false, false},
      {"an exit that answers a request", CLD_EXITED, 0, asked, 0, false, false},
      {"the kill sent", CLD_KILLED, SIGKILL, killed, 0, true, false},
      {"the kill after a request", CLD_KILLED, SIGKILL, asked, 0, true, false},
      {"the request sent", CLD_KILLED, SIGTERM, asked, 0, true, false},
      {"a SIGTERM nobody sent", CLD_KILLED, SIGTERM, none, static_cast<std::uint32_t>(-SIGTERM),
       false, false},
      {"a SIGTERM while only a kill was sent", CLD_KILLED, SIGTERM, killed,
       static_cast<std::uint32_t>(-SIGTERM), false, false},
      {"a SIGKILL nobody sent", CLD_KILLED, SIGKILL, none, static_cast<std::uint32_t>(-SIGKILL),
       false, false},
      {"a crash during a stop", CLD_DUMPED, SIGSEGV, asked, static_cast<std::uint32_t>(-SIGSEGV),
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WaitOutcome outcome = DecodeWaitStatus(c.code, c.status, c.stop);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.detail.ended_by_stop, c.ended_by_stop);
    EXPECT_EQ(outcome.detail.crashed, c.crashed);
    // exited follows the code alone; stop_requested and stop_asked echo the StopSent flags.
    EXPECT_EQ(outcome.detail.exited, c.code == CLD_EXITED);
    EXPECT_EQ(outcome.detail.stop_requested, c.stop.kill);
    EXPECT_EQ(outcome.detail.stop_asked, c.stop.ask);
  }
}

TEST(DecodeWaitStatus, TheRawStatusIsAsWaitpidEncodesIt) {
  // An exit code sits in the second byte of the status word, so 3 becomes 3 << 8 = 768.
  EXPECT_EQ(DecodeWaitStatus(CLD_EXITED, 3, {}).detail.raw, 3u << 8);
  EXPECT_EQ(DecodeWaitStatus(CLD_KILLED, SIGKILL, {}).detail.raw,
            static_cast<std::uint32_t>(SIGKILL));
  const WaitOutcome dumped = DecodeWaitStatus(CLD_DUMPED, SIGABRT, {});
  EXPECT_TRUE(dumped.detail.core_dumped);
  // A core dump adds 0x80, so SIGABRT 6 gives 0x86, still read as a signal end; 200 round-trips
  // through WEXITSTATUS.
  EXPECT_EQ(dumped.detail.raw, static_cast<std::uint32_t>(SIGABRT) | 0x80u);
  EXPECT_TRUE(WIFSIGNALED(static_cast<int>(dumped.detail.raw)));
  EXPECT_EQ(WEXITSTATUS(static_cast<int>(DecodeWaitStatus(CLD_EXITED, 200, {}).detail.raw)), 200);
}

}  // namespace
}  // namespace spawnlink::os::detail
