// The component's own life: destruction during a run, ownership.
#include <gtest/gtest.h>

#include <memory>

#include "MainThread.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    CheckSynchronize(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(Lifecycle, DestroyingDuringARunKillsTheChildAndFiresOnExitInside) {
  auto link = std::make_unique<TSpawnlink>(nullptr);
  const auto command = testing::Child("child-script", {"out:ready\\r\\n", "hang"});
  link->SetCommandLine(command.program);
  link->SetOption(command.option);
  bool ready = false, destroying = false, exit_inside = false;
  std::int32_t code = -1;
  link->SetOnGetStdOut([&](std::uint32_t, const String& line) { ready |= line == "ready"; });
  link->SetOnExit([&](TSpawnlink&, std::int32_t c) {
    exit_inside = destroying;
    code = c;
  });
  ASSERT_TRUE(link->Execute());
  ASSERT_TRUE(WaitFor([&] { return ready; }));
  destroying = true;
  link.reset();
  EXPECT_TRUE(exit_inside);
  EXPECT_EQ(code, 0);
}

TEST(Lifecycle, AnOwnerDestroysItsRunner) {
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* link = new TSpawnlink(owner.get());
  const auto command = testing::Child("child-script", {"out:ready\\r\\n", "hang"});
  link->SetCommandLine(command.program);
  link->SetOption(command.option);
  bool ready = false, exited = false;
  link->SetOnGetStdOut([&](std::uint32_t, const String&) { ready = true; });
  link->SetOnExit([&](TSpawnlink&, std::int32_t) { exited = true; });
  ASSERT_TRUE(link->Execute());
  ASSERT_TRUE(WaitFor([&] { return ready; }));
  owner.reset();
  EXPECT_TRUE(exited);
}

}  // namespace
}  // namespace spawnlink
