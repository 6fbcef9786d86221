#include "PlatformChildren.h"

#include <signal.h>

#include <cerrno>

namespace spawnlink::testing {

bool ProcessGone(std::uint32_t pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

String ProgramSuffix() {
  return "";
}

std::vector<NegativeExit> NegativeExits() {
  // A child ended by a signal reports minus the signal's number (15: SIGTERM, 9: SIGKILL).
  return {{"child-raise", {"15"}, "Exit[ExitCode:-15]"},
          {"child-raise", {"9"}, "Exit[ExitCode:-9]"}};
}

}  // namespace spawnlink::testing
