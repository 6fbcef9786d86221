// The poller on both systems: a pipe's readiness and end, room for input, a child's end, a wake
// from another thread, the time-out, and a handle that is no longer watched.
#include "Poller.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "BinFolder.h"
#include "ChildWait.h"
#include "Pipe.h"
#include "Process.h"

namespace spawnlink::os {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kOut = 4, kIn = 5, kEnd = 6;

struct Child {
  std::unique_ptr<Process> process;
  Pipe input;
  Pipe output;
};

// Starts the script child with `script` (child_script.cpp), its input and output on pipes.
void Start(const std::string& script, Child& child) {
  ASSERT_FALSE(CreatePipe(PipeDirection::ToChild, child.input));
  ASSERT_FALSE(CreatePipe(PipeDirection::FromChild, child.output));
  StartInfo info;
  const std::string line = QuoteArgument(testing::BinPath("child-script")) + " " + script;
  info.command_line = line;
  info.std_input = child.input.child.get();
  info.std_output = child.output.child.get();
  info.std_error = child.output.child.get();
  ASSERT_FALSE(Process::Start(info, child.process));
  child.input.child.reset();
  child.output.child.reset();
}

bool Has(const std::vector<std::uint64_t>& keys, std::uint64_t key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Waits (up to 30 s) until `key` is reported; true when it was.
bool WaitFor(Poller& poller, std::uint64_t key) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  std::vector<std::uint64_t> ready;
  while (Clock::now() < until) {
    ready.clear();
    const PollResult result = poller.Wait(ready, milliseconds(1000));
    EXPECT_FALSE(result.failure);
    if (Has(ready, key)) return true;
  }
  return false;
}

// Reads what the output pipe holds now, keeping it watched.
std::string Drain(Poller& poller, Child& child) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const IoResult read = ReadSome(child.output.parent.get(), buffer, sizeof buffer);
    if (read.status != IoStatus::Ok) break;
    text.append(buffer, read.bytes);
  }
  EXPECT_FALSE(poller.Rearm(child.output.parent.get(), PollFor::kRead, kOut));
  return text;
}

TEST(Poller, ReportsOutputThenSilenceThenTheEndOfThePipeAndOfTheChild) {
  Poller poller;
  Child child;
  Start("out:ready hang", child);
  ASSERT_FALSE(poller.Watch(child.output.parent.get(), PollFor::kRead, kOut));
  ASSERT_FALSE(poller.Watch(child.process->native(), PollFor::kEnd, kEnd));

  ASSERT_TRUE(WaitFor(poller, kOut));
  std::string text = Drain(poller, child);
  // The line may come in more than one piece.
  while (text.find("ready") == std::string::npos && WaitFor(poller, kOut)) {
    text += Drain(poller, child);
  }
  EXPECT_EQ(text, "ready");

  // Everything taken: a silent child is reported by nothing, and the wait lasts its time-out.
  std::vector<std::uint64_t> ready;
  const std::uint64_t rounds = ChildWaitRounds();
  const auto began = Clock::now();
  const PollResult quiet = poller.Wait(ready, milliseconds(200));
  EXPECT_GE(Clock::now() - began, milliseconds(150));
  EXPECT_TRUE(ready.empty());
  EXPECT_FALSE(quiet.woken);
  EXPECT_FALSE(quiet.failure);
  EXPECT_EQ(ChildWaitRounds() - rounds, 1u);  // one wait, ended by its time-out

  // Killed: its end and the end of its pipe are both reported.
  child.process->Kill(0);
  bool out = false, ended = false;
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (!(out && ended) && Clock::now() < until) {
    ready.clear();
    ASSERT_FALSE(poller.Wait(ready, milliseconds(1000)).failure);
    out = out || Has(ready, kOut);
    ended = ended || Has(ready, kEnd);
  }
  EXPECT_TRUE(out);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(child.process->HasEnded());
  char byte;
  EXPECT_EQ(ReadSome(child.output.parent.get(), &byte, 1).status, IoStatus::End);
}

TEST(Poller, ReportsRoomForInputOnlyWhileThereIsRoomOrTheReaderIsGone) {
  Poller poller;
  Child child;
  Start("hang", child);  // never reads its input
  const NativeHandle input = child.input.parent.get();
  ASSERT_FALSE(poller.Watch(input, PollFor::kWrite, kIn));
  ASSERT_TRUE(WaitFor(poller, kIn));

  const std::string chunk(4096, 'x');
  while (WriteSome(input, chunk.data(), chunk.size()).status == IoStatus::Ok) {
  }
  // Reports of the writes that went through at once may still come (Windows); after them, a
  // full pipe is reported by nothing.
  std::vector<std::uint64_t> ready;
  ASSERT_FALSE(poller.Wait(ready, milliseconds(0)).failure);
  ASSERT_FALSE(poller.Rearm(input, PollFor::kWrite, kIn));
  ready.clear();
  ASSERT_FALSE(poller.Wait(ready, milliseconds(200)).failure);
  EXPECT_FALSE(Has(ready, kIn));

  // The reader gone, the end is ready: the next write fails instead of waiting.
  child.process->Kill(0);
  EXPECT_TRUE(WaitFor(poller, kIn));
}

TEST(Poller, ReportsAChildThatHasEndedAlreadyAndNotAfterUnwatch) {
  Poller poller;
  Child child;
  Start("out:bye exit:3", child);
  ASSERT_EQ(child.process->Wait(milliseconds(-1)), WaitResult::Ended);
  ASSERT_FALSE(poller.Watch(child.process->native(), PollFor::kEnd, kEnd));
  EXPECT_TRUE(WaitFor(poller, kEnd));
  EXPECT_EQ(child.process->ExitCode(), 3u);

  // No longer watched: its end, and its pipe's, stay unreported.
  poller.Unwatch(child.process->native(), PollFor::kEnd);
  std::vector<std::uint64_t> ready;
  ASSERT_FALSE(poller.Wait(ready, milliseconds(100)).failure);
  EXPECT_FALSE(Has(ready, kEnd));
}

TEST(Poller, AWakeFromAnotherThreadEndsTheWaitOnce) {
  Poller poller;
  Child child;
  Start("hang", child);
  ASSERT_FALSE(poller.Watch(child.output.parent.get(), PollFor::kRead, kOut));
  std::vector<std::uint64_t> ready;
  std::thread waker([&] {
    std::this_thread::sleep_for(milliseconds(50));
    poller.Wake();
    poller.Wake();
  });
  const PollResult woken = poller.Wait(ready, milliseconds(-1));
  waker.join();
  EXPECT_TRUE(woken.woken);
  EXPECT_TRUE(ready.empty());
  // Both wakes came before the wait reported them: one wake. Windows posts one packet per call,
  // so a second wait may still find the second one; after that, none is left.
  (void)poller.Wait(ready, milliseconds(0));
  EXPECT_FALSE(poller.Wait(ready, milliseconds(50)).woken);
  EXPECT_TRUE(ready.empty());
  child.process->Kill(0);
}

}  // namespace
}  // namespace spawnlink::os
