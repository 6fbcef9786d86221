#include "PlatformChildren.h"

#include <windows.h>

namespace spawnlink::testing {

bool ProcessGone(std::uint32_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

String ProgramSuffix() {
  return ".exe";
}

std::vector<NegativeExit> NegativeExits() {
  // Exit codes of 0x80000000 and above read as negative numbers.
  return {{"child-script", {"exit:-1"}, "Exit[ExitCode:-1]"},
          {"child-script", {"exit:-2147483648"}, "Exit[ExitCode:-2147483648]"}};
}

}  // namespace spawnlink::testing
