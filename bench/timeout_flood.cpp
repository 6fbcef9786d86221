// bench-timeout-flood: how late a run's time-out acts while other runs of the same host flood
// their pipes (POSIX). FLOODERS components each run `yes` (lines of 2 bytes as fast as the child
// writes them); one more runs `sleep 30` with a time-out of TIMEOUT_MS. The figure is the time
// from that run's Execute to its OnExit (the child killed and reaped), less the time-out: what
// the host added. Each of REPS repetitions starts its flooders afresh.
//
//   bench-timeout-flood FLOODERS [TIMEOUT_MS] [REPS]     (defaults: 300 ms, 5)
//
// Prints one line per repetition and `median late_ms=...`; exit status 1 when the timed run did
// not end by its time-out.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <spawnlink/PlainEventLoop.h>
#include <spawnlink/Spawnlink.h>

namespace {

using namespace spawnlink;
using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-timeout-flood FLOODERS [TIMEOUT_MS] [REPS]\n");
    return 2;
  }
  const int flooders = std::atoi(argv[1]);
  const int timeout_ms = argc > 2 ? std::atoi(argv[2]) : 300;
  const int reps = argc > 3 ? std::atoi(argv[3]) : 5;
  PlainEventLoop loop;
  std::vector<double> late;
  int failed = 0;
  for (int rep = 0; rep < reps; ++rep) {
    std::uint64_t lines = 0;
    std::vector<std::unique_ptr<TSpawnlink>> floods;
    for (int i = 0; i < flooders; ++i) {
      auto link = std::make_unique<TSpawnlink>(nullptr);
      link->SetCommandLine("yes");
      link->SetLineFeedChar(TLFChar::LF);
      link->SetOnGetStdOut([&](std::uint32_t, const String&) { ++lines; });
      if (!link->Execute()) return 1;
      floods.push_back(std::move(link));
    }
    // The flood under way before the timed run starts.
    const Clock::time_point warm = Clock::now() + std::chrono::milliseconds(200);
    loop.Run([&] { return Clock::now() >= warm; });
    TSpawnlink timed(nullptr);
    timed.SetCommandLine("sleep 30");
    timed.SetTimeout(std::chrono::milliseconds(timeout_ms));
    bool ended = false;
    Clock::time_point ended_at;
    timed.SetOnExit([&](TSpawnlink&, std::int32_t) {
      ended = true;
      ended_at = Clock::now();
    });
    const Clock::time_point began = Clock::now();
    if (!timed.Execute()) return 1;
    const Clock::time_point limit = began + std::chrono::seconds(20);
    loop.Run([&] { return ended || Clock::now() >= limit; });
    if (!ended) {
      ++failed;
      std::printf("rep=%d flooders=%d timeout_ms=%d ended=no\n", rep, flooders, timeout_ms);
    } else {
      const double ms =
          std::chrono::duration<double, std::milli>(ended_at - began).count() - timeout_ms;
      late.push_back(ms);
      std::printf("rep=%d flooders=%d timeout_ms=%d late_ms=%.1f lines=%llu\n", rep, flooders,
                  timeout_ms, ms, static_cast<unsigned long long>(lines));
    }
    for (auto& link : floods) link->Terminate();
    loop.Run([&] {
      return std::none_of(floods.begin(), floods.end(),
                          [](const auto& link) { return link->IsRunning(); });
    });
  }
  if (!late.empty()) {
    std::sort(late.begin(), late.end());
    std::printf("median late_ms=%.1f max late_ms=%.1f\n", late[late.size() / 2], late.back());
  }
  return failed == 0 ? 0 : 1;
}
