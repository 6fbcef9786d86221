// bench-writer's output on POSIX: write(2) on descriptors 1 and 2, which have no text mode.
#include "WriterOutput.h"

#include <errno.h>
#include <unistd.h>

namespace spawnlink::bench {

void UseBinaryOutput() noexcept {}

bool WriteAll(OutputStream stream, const char* data, std::size_t size) noexcept {
  int fd = stream == OutputStream::Out ? STDOUT_FILENO : STDERR_FILENO;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace spawnlink::bench
