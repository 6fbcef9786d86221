// bench-timeout-flood: how late a run's time-out acts while other runs of the same host flood
// their pipes (POSIX). FLOODERS components each run `yes` (lines of 2 bytes as fast as the child
// writes them); one more runs `sleep 30` with a time-out of TIMEOUT_MS. Two figures, each the
// time from that run's Execute less the time-out, what the host added: kill_ms, until the child
// is dead (a thread watches its /proc entry every 0.2 ms for a zombie or its end), and exit_ms,
// until its OnExit runs on the main thread (behind the deliveries queued before it). Each of
// REPS repetitions starts its flooders afresh.
//
//   bench-timeout-flood FLOODERS [TIMEOUT_MS] [REPS]     (defaults: 300 ms, 5)
//
// Prints one line per repetition and the medians and maxima of both.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spawnlink/PlainEventLoop.h>
#include <spawnlink/Spawnlink.h>

namespace {

using namespace spawnlink;
using Clock = std::chrono::steady_clock;

// Whether the process `pid` is dead: gone, or a zombie waiting to be reaped.
bool Dead(std::uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z' ||
         text[paren + 2] == 'X';
}

void Print(const char* name, std::vector<double> values) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  std::printf("median %s=%.1f max %s=%.1f\n", name, values[values.size() / 2], name, values.back());
}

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
  std::vector<double> killed_late;
  std::vector<double> exit_late;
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
    // The flood under way before the timed run starts: 100,000 lines from each.
    const std::uint64_t warm = 100000ull * static_cast<std::uint64_t>(flooders);
    loop.Run([&] { return lines >= warm; });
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
    Clock::time_point dead_at;
    std::thread watcher([&, pid = timed.dwProcessID()] {
      while (!Dead(pid)) std::this_thread::sleep_for(std::chrono::microseconds(200));
      dead_at = Clock::now();
    });
    loop.Run([&] { return ended; });
    watcher.join();
    const auto late = [&](Clock::time_point at) {
      return std::chrono::duration<double, std::milli>(at - began).count() - timeout_ms;
    };
    killed_late.push_back(late(dead_at));
    exit_late.push_back(late(ended_at));
    std::printf("rep=%d flooders=%d timeout_ms=%d kill_ms=%.1f exit_ms=%.1f lines=%llu\n", rep,
                flooders, timeout_ms, killed_late.back(), exit_late.back(),
                static_cast<unsigned long long>(lines));
    for (auto& link : floods) link->Terminate();
    loop.Run([&] {
      return std::none_of(floods.begin(), floods.end(),
                          [](const auto& link) { return link->IsRunning(); });
    });
  }
  Print("kill_ms", killed_late);
  Print("exit_ms", exit_late);
  return 0;
}
