// bench-send-latency: how long SendLine keeps the main thread while the queue grows. A TSpawnlink
// on a plain loop runs bench-writer in its latency mode (a child that never reads its input) and
// queues COUNT lines of SIZE bytes, running the loop between calls; prints the median, the 99th
// percentile and the longest SendLine call in milliseconds.
//
//   bench-send-latency [COUNT [SIZE]]      (default 300 lines of 1 MiB)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawnlink/MainThread.h>
#include <spawnlink/Spawnlink.h>

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300;
  const std::size_t size = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : std::size_t{1} << 20;
  if (count == 0 || size == 0) {
    std::fprintf(stderr, "usage: bench-send-latency [COUNT [SIZE]]\n");
    return 2;
  }
  spawnlink::TSpawnlink link(nullptr);
  link.SetCommandLine("bench-writer");  // beside this program; it never reads its input
  link.SetOption("--latency 2 60000");
  link.SetInputQueueLimit(count * (size + 2));
  bool ended = false;
  link.SetOnExit([&](spawnlink::TSpawnlink&, std::int32_t) { ended = true; });
  if (!link.Execute()) {
    std::fprintf(stderr, "bench-send-latency: bench-writer did not start\n");
    return 1;
  }
  const std::string line(size, 'i');
  std::vector<double> ms;
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto start = Clock::now();
    accepted += link.SendLine(line);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    spawnlink::CheckSynchronize();
  }
  link.Terminate();
  while (!ended) spawnlink::CheckSynchronize(std::chrono::milliseconds(100));
  std::sort(ms.begin(), ms.end());
  std::printf("lines=%zu accepted=%zu p50_ms=%.3f p99_ms=%.3f max_ms=%.3f\n", count, accepted,
              ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back());
  return accepted == count ? 0 : 1;
}
