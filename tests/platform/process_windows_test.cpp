// Processes and child waits on Windows: exit codes, kills with a code, waits, and the wait for
// activity seeing output, a wake and the child's end.
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ChildWait.h"
#include "Pipe.h"
#include "Process.h"
#include "Win32Handles.h"

namespace spawnlink::os {
namespace {

struct Child {
  std::unique_ptr<Process> process;
  Pipe input;
  Pipe output;
};

std::error_code StartChild(const std::string& line, Child& child) {
  if (auto error = CreatePipe(PipeDirection::ToChild, child.input)) return error;
  if (auto error = CreatePipe(PipeDirection::FromChild, child.output)) return error;
  StartInfo info;
  info.command_line = line;
  info.std_input = child.input.child.get();
  info.std_output = child.output.child.get();
  info.std_error = child.output.child.get();
  const std::error_code error = Process::Start(info, child.process);
  child.input.child.reset();
  child.output.child.reset();
  return error;
}

// Reads the child's output, waiting with WaitForChildActivity, until it holds `wanted` or the
// output ends; gives up after 30 s.
std::string ReadUntil(Child& child, const std::string& wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string text;
  char buffer[256];
  while (text.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    ChildWatch watch;
    watch.output = child.output.parent.get();
    watch.process = child.process.get();
    const ChildActivity activity = WaitForChildActivity(watch);
    const IoResult read = ReadSome(child.output.parent.get(), buffer, sizeof buffer);
    if (read.status == IoStatus::Ok) text.append(buffer, read.bytes);
    if (read.status == IoStatus::End || read.status == IoStatus::Failed) break;
    if (read.status == IoStatus::WouldBlock && activity.ended) break;
  }
  return text;
}

TEST(ProcessWindows, KillWithACodeEndsTheChildAndReportsThatCode) {
  Child child;
  ASSERT_FALSE(StartChild("child-script out:ready\\r\\n hang", child));
  EXPECT_EQ(child.process->Id(), ::GetProcessId(AsHandle(child.process->native())));
  ASSERT_NE(ReadUntil(child, "ready\r\n").find("ready"), std::string::npos);
  EXPECT_FALSE(child.process->HasEnded());
  EXPECT_EQ(child.process->ExitCode(), kStillActive);
  EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(10)), WaitResult::TimedOut);

  child.process->Kill(7);
  EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(-1)), WaitResult::Ended);
  EXPECT_TRUE(child.process->HasEnded());
  EXPECT_EQ(child.process->ExitCode(), 7u);
  child.process->Kill(9);  // once it has ended, nothing changes
  EXPECT_EQ(child.process->ExitCode(), 7u);
}

TEST(ProcessWindows, AChildThatEndsKeepsItsCodeAndItsLastOutput) {
  for (std::uint32_t code : {0u, 3u, 259u, 0xC0000005u}) {
    SCOPED_TRACE(code);
    Child child;
    ASSERT_FALSE(
        StartChild("child-script out:last exit:" + std::to_string(static_cast<int>(code)), child));
    EXPECT_EQ(ReadUntil(child, "(never)"), "last");
    EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(-1)), WaitResult::Ended);
    // A child that exits with 259 by itself reads 259; that is the system's own ambiguity.
    EXPECT_EQ(child.process->ExitCode(), code);
  }
}

TEST(ChildWaitWindows, AWakeFromAnotherThreadEndsTheWait) {
  Child child;
  ASSERT_FALSE(StartChild("child-script out:ready\\r\\n hang", child));
  ASSERT_NE(ReadUntil(child, "ready\r\n").find("ready"), std::string::npos);
  WakeEvent wake;
  ChildWatch watch;
  watch.output = child.output.parent.get();
  watch.process = child.process.get();
  watch.wake = &wake;
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    wake.Signal();
  });
  const ChildActivity activity = WaitForChildActivity(watch);
  waker.join();
  EXPECT_TRUE(activity.woken);
  EXPECT_FALSE(activity.ended);
  EXPECT_FALSE(activity.output);
  // The event stays set until cleared, and so the next wait ends at once.
  EXPECT_TRUE(WaitForChildActivity(watch).woken);
  wake.Clear();
  child.process->Kill(0);
  EXPECT_TRUE(WaitForChildActivity(watch).ended);
}

TEST(ChildWaitWindows, PendingInputIsOfferedAgainWhileThePipeIsFull) {
  Child child;
  ASSERT_FALSE(StartChild("child-script out:ready\\r\\n hang", child));  // never reads its input
  ASSERT_NE(ReadUntil(child, "ready\r\n").find("ready"), std::string::npos);
  const std::string data(4096, 'x');
  while (WriteSome(child.input.parent.get(), data.data(), data.size()).status == IoStatus::Ok) {
  }
  ChildWatch watch;
  watch.input = child.input.parent.get();
  watch.process = child.process.get();
  const ChildActivity activity = WaitForChildActivity(watch);
  EXPECT_TRUE(activity.input);
  EXPECT_FALSE(activity.ended);
  EXPECT_EQ(WriteSome(child.input.parent.get(), data.data(), data.size()).status,
            IoStatus::WouldBlock);
  child.process->Kill(0);
}

}  // namespace
}  // namespace spawnlink::os
