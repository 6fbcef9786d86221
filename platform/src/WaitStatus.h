#pragma once
// What a child's wait status means (POSIX): how it ended, and the exit code a run reports for it.
// A pure function of the status and of the stop the host sent, so that every rule is shown by a
// table of cases.
#include <cstdint>

#include "Process.h"

namespace spawnlink::os::detail {

// What the host did before the child ended.
struct StopSent {
  bool kill = false;       // Kill or AskToStop was called
  bool ask = false;        // AskToStop (SIGTERM) was called
  std::uint32_t code = 0;  // the code given to Kill or AskToStop
};

struct WaitOutcome {
  ExitDetail detail;
  std::uint32_t exit_code = 0;
};

// `code` and `status` as waitid reports them in si_code and si_status: CLD_EXITED with the exit
// status, CLD_KILLED or CLD_DUMPED with the signal. The status decides: a child that exited keeps
// its own status, also when a stop came while its exit was already under way or when it answered
// a request to stop by exiting; only a death by the signal sent (SIGKILL, or SIGTERM after
// AskToStop) reports the code given; another signal N gives -N.
WaitOutcome DecodeWaitStatus(int code, int status, const StopSent& stop) noexcept;

}  // namespace spawnlink::os::detail
