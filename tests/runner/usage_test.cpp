// What a run cost, as LastExit tells it: the child's CPU time and its peak memory.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using namespace std::chrono_literals;
using testing::RunRecorder;

// Whether the tests run under Wine, which does not keep every figure Windows keeps.
bool UnderWine() {
#ifdef _WIN32
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// What the host's own memory adds to a child's peak: Linux counts in the resident peak of the
// process that started the child (up to the start); a job's figure on Windows holds none of it.
std::uint64_t HostShareOfAChildsPeak() {
#ifdef _WIN32
  return 0;
#else
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
#endif
}

TEST(Usage, LastExitTellsTheChildsCpuTimeAndPeakMemory) {
  RunRecorder spin;
  spin.Use("child-script", {"spin:150"});
  ASSERT_TRUE(spin.link.Execute());
  RunRecorder heap;
  heap.Use("child-script", {"heap:64"});
  ASSERT_TRUE(heap.link.Execute());
  ASSERT_TRUE(spin.RunUntil([&] { return spin.exits > 0 && heap.exits > 0; }));

  const TExitInfo& busy = spin.link.LastExit();
  ASSERT_TRUE(busy.UsageKnown);
  if (UnderWine()) {
    // Measured: 30 to 50 ms of user time for a child that spun 150 ms by its own account, and a
    // job's peak process memory of 0.
    GTEST_SKIP() << "Wine reports another process's CPU time short and keeps no job's peak memory";
  }
  EXPECT_GT(busy.UserTime, 50ms);
  EXPECT_LT(busy.UserTime + busy.SystemTime, 10s);
  const TExitInfo& big = heap.link.LastExit();
  ASSERT_TRUE(big.UsageKnown);
  EXPECT_GT(big.PeakMemory, std::uint64_t{64} << 20);
  EXPECT_LT(big.PeakMemory, std::uint64_t{1} << 30);
  // Each run's own: the busy child took little memory, whatever the other child took.
  EXPECT_LT(busy.PeakMemory, HostShareOfAChildsPeak() + (std::uint64_t{32} << 20));
}

}  // namespace
}  // namespace spawnlink
