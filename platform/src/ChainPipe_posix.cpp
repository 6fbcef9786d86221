// The pipe of a chain of runs on POSIX: pipe2 with O_CLOEXEC; a start dup2s an end to 0 or 1.
#include "ChainPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace spawnlink::os {

std::error_code CreateChainPipe(UniqueHandle& read_end, UniqueHandle& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {errno, std::system_category()};
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return {};
}

}  // namespace spawnlink::os
