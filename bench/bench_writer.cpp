// bench-writer: the child of the benchmark workloads.
//
//   bench-writer [--both] [--unterminated] LINES LENGTH
//       writes LINES lines of LENGTH bytes each (LENGTH - 1 letters and an LF) to standard output
//       as fast as it can, in large blocking writes; --both writes the same to standard error too,
//       alternating blocks so that both pipes stay busy; --unterminated leaves the LF off the last
//       line of each stream.
//   bench-writer --latency COUNT INTERVAL_MS
//       writes COUNT lines, one every INTERVAL_MS milliseconds, each the decimal monotonic time
//       in nanoseconds (MonotonicNs: CLOCK_MONOTONIC on POSIX) taken just before the line is
//       written, then an LF.
//
// Every stream is written in binary mode: an LF reaches the pipe as a single LF on every platform.
#include <errno.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchClock.h"
#include "WriterOutput.h"

namespace {

using spawnlink::bench::OutputStream;
using spawnlink::bench::WriteAll;

constexpr std::size_t kBlockBytes = 256 * 1024;

// One stream's progress through its LINES lines, written in whole blocks of lines.
class LineStream {
 public:
  LineStream(OutputStream stream, long lines, const std::string& block, std::size_t lines_per_block,
             std::size_t length, bool unterminated)
      : stream_(stream),
        left_(lines),
        block_(block),
        lines_per_block_(lines_per_block),
        length_(length),
        unterminated_(unterminated) {}

  bool Done() const noexcept { return left_ == 0; }

  // Writes the next block; false on a write error.
  bool WriteBlock() {
    auto lines = static_cast<std::size_t>(left_) < lines_per_block_
                     ? static_cast<std::size_t>(left_)
                     : lines_per_block_;
    left_ -= static_cast<long>(lines);
    std::size_t bytes = lines * length_;
    if (left_ == 0 && unterminated_) --bytes;  // the last LF
    return WriteAll(stream_, block_.data(), bytes);
  }

 private:
  OutputStream stream_;
  long left_;
  const std::string& block_;
  std::size_t lines_per_block_;
  std::size_t length_;
  bool unterminated_;
};

int Flood(long lines, std::size_t length, bool both, bool unterminated) {
  std::size_t per_block = length >= kBlockBytes ? 1 : kBlockBytes / length;
  std::string block;
  block.reserve(per_block * length);
  for (std::size_t i = 0; i < per_block; ++i) {
    block.append(length - 1, static_cast<char>('a' + i % 26));
    block.push_back('\n');
  }
  LineStream out(OutputStream::Out, lines, block, per_block, length, unterminated);
  LineStream err(OutputStream::Err, both ? lines : 0, block, per_block, length, unterminated);
  while (!out.Done() || !err.Done()) {
    if (!out.Done() && !out.WriteBlock()) return 1;
    if (!err.Done() && !err.WriteBlock()) return 1;
  }
  return 0;
}

int Latency(long count, long interval_ms) {
  std::int64_t next = spawnlink::bench::MonotonicNs();
  for (long i = 0; i < count; ++i) {
    next += static_cast<std::int64_t>(interval_ms) * 1000000;
    spawnlink::bench::SleepUntilNs(next);
    char line[32];
    int n = std::snprintf(line, sizeof line, "%lld\n",
                          static_cast<long long>(spawnlink::bench::MonotonicNs()));
    if (!WriteAll(OutputStream::Out, line, static_cast<std::size_t>(n))) return 1;
  }
  return 0;
}

bool ParseCount(const char* text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= 0;
}

int Usage() {
  std::fputs(
      "usage: bench-writer [--both] [--unterminated] LINES LENGTH\n"
      "       bench-writer --latency COUNT INTERVAL_MS\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  spawnlink::bench::UseBinaryOutput();
  bool both = false;
  bool unterminated = false;
  bool latency = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "--both") == 0) {
      both = true;
    } else if (std::strcmp(argv[i], "--unterminated") == 0) {
      unterminated = true;
    } else if (std::strcmp(argv[i], "--latency") == 0) {
      latency = true;
    } else {
      return Usage();
    }
  }
  long first = 0;
  long second = 0;
  if (argc - i != 2 || !ParseCount(argv[i], first) || !ParseCount(argv[i + 1], second)) {
    return Usage();
  }
  if (latency) return Latency(first, second);
  if (second < 1) return Usage();
  return Flood(first, static_cast<std::size_t>(second), both, unterminated);
}
