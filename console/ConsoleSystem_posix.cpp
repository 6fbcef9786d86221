#include "ConsoleSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace spawnlink::console {

TLFChar SystemTextLineEnd() noexcept {
  return TLFChar::LF;
}

bool OpenMissingStandardDescriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is `fd`: the ones below it are open by now.
    const int opened = ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (opened != fd) return false;
  }
  return true;
}

void PrepareSignalsForRuns() noexcept {
  std::signal(SIGPIPE, SIG_IGN);
  // A parent that ignores SIGCHLD would have the system reap the child at once, and its exit
  // code would be lost.
  std::signal(SIGCHLD, SIG_DFL);
}

bool IsReaderGoneError(const std::error_code& error) noexcept {
  return error == std::errc::broken_pipe;
}

int ReaderGoneStatus() noexcept {
  return 128 + SIGPIPE;
}

bool IsSystemCannotExecuteError(const std::error_code&) noexcept {
  return false;
}

}  // namespace spawnlink::console
