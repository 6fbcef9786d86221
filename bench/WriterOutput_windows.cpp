// bench-writer's output on Windows: the C runtime's descriptors 1 and 2 in binary mode, so that
// _write passes LF through instead of writing CR LF.
#include "WriterOutput.h"

#include <fcntl.h>
#include <io.h>

#include <climits>

namespace spawnlink::bench {
namespace {

constexpr int kStdOut = 1;
constexpr int kStdErr = 2;

}  // namespace

void UseBinaryOutput() noexcept {
  _setmode(kStdOut, _O_BINARY);
  _setmode(kStdErr, _O_BINARY);
}

bool WriteAll(OutputStream stream, const char* data, std::size_t size) noexcept {
  int fd = stream == OutputStream::Out ? kStdOut : kStdErr;
  while (size > 0) {
    // _write takes an unsigned count; the writer's blocks are far below INT_MAX anyway.
    unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    int n = _write(fd, data, chunk);
    if (n < 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace spawnlink::bench
