/*
 * Tests WaitForChildActivity and WakeEvent. Each case builds a ChildWatch from pipe parent ends,
 * an optional process and a wake event, then calls the wait and checks which ChildActivity flags
 * come back. Pipes come from CreatePipe. Writing to a child end, or resetting it, makes the parent
 * end ready or hung up without any real child running. Readable shows the wake event's state
 * without changing it.
 */
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "ChildWait.h"
#include "Pipe.h"

namespace os = spawnlink::os;

namespace {

// poll with a zero timeout returns at once. A result of 1 means the one descriptor has some event
// set, which may be POLLIN or a hangup or error.
bool Readable(os::NativeHandle fd) {
  pollfd p{static_cast<int>(fd), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

}  // namespace

TEST(WakeEvent, StaysSetUntilCleared) {
  os::WakeEvent wake;
  EXPECT_FALSE(Readable(wake.native()));
  // Two Signals and two polls show the event is level-triggered: polling does not consume it, and
  // a second Clear on a clear event changes nothing.
  wake.Signal();
  wake.Signal();
  EXPECT_TRUE(Readable(wake.native()));
  EXPECT_TRUE(Readable(wake.native()));
  wake.Clear();  // one Clear for any number of Signals
  EXPECT_FALSE(Readable(wake.native()));
  wake.Clear();
  EXPECT_FALSE(Readable(wake.native()));
}

TEST(WaitForChildActivity, ReportsWhatIsReady) {
  os::Pipe output, error, input;
  ASSERT_FALSE(os::CreatePipe(os::PipeDirection::FromChild, output));
  ASSERT_FALSE(os::CreatePipe(os::PipeDirection::FromChild, error));
  ASSERT_FALSE(os::CreatePipe(os::PipeDirection::ToChild, input));
  os::WakeEvent wake;

  // Nothing ready: only a wake from another thread ends the wait, and it is not cleared.
  os::ChildWatch watch{output.parent.get(), error.parent.get(), os::kInvalidHandle, nullptr, &wake};
  // The waker may signal before or after the wait starts; either way the wait returns woken,
  // because the event stays set until cleared.
  std::thread waker([&] { wake.Signal(); });
  os::ChildActivity activity = os::WaitForChildActivity(watch);
  waker.join();
  EXPECT_TRUE(activity.woken);
  EXPECT_FALSE(activity.output || activity.error || activity.input || activity.ended);
  // The event is still set after the wait, so it is cleared here; otherwise the next wait would
  // return woken at once.
  EXPECT_TRUE(Readable(wake.native()));
  wake.Clear();

  // Output waiting; the error pipe's writer gone; room for input.
  ASSERT_EQ(::write(static_cast<int>(output.child.get()), "x", 1), 1);
  // Closing the only writer puts the error pipe's read end at hangup or end of file, which the
  // wait reports as error activity.
  error.child.reset();
  // An empty ToChild pipe has room, so its write end is reported as input ready.
  watch.input = input.parent.get();
  activity = os::WaitForChildActivity(watch);
  EXPECT_TRUE(activity.output);
  EXPECT_TRUE(activity.error);
  EXPECT_TRUE(activity.input);
  EXPECT_FALSE(activity.woken);

  // A full input pipe is not ready; its reader gone, it is (the write then fails).
  watch =
      os::ChildWatch{os::kInvalidHandle, os::kInvalidHandle, input.parent.get(), nullptr, &wake};
  const std::string chunk(64 * 1024, 'x');
  // Writes 64 KiB chunks until WriteSome stops returning Ok, leaving the pipe full.
  while (os::WriteSome(input.parent.get(), chunk.data(), chunk.size()).status == os::IoStatus::Ok) {
  }
  // With the pipe full nothing else is ready, so the wake ends this wait; input must come back
  // false.
  wake.Signal();
  activity = os::WaitForChildActivity(watch);
  EXPECT_FALSE(activity.input);
  wake.Clear();
  // With the reader closed, the full write end becomes ready, as the following write would fail
  // rather than block.
  input.child.reset();
  EXPECT_TRUE(os::WaitForChildActivity(watch).input);
}

TEST(WaitForChildActivity, ReportsTheChildsEnd) {
  std::unique_ptr<os::Process> process;
  os::StartInfo info;
  const std::string line = "/bin/sh -c " + spawnlink::QuoteArgument("exit 0");
  info.command_line = line;
  ASSERT_FALSE(os::Process::Start(info, process));
  os::WakeEvent wake;
  // Only process and wake are set. The shell exits with status 0, so the wait reports ended and
  // ExitCode reads 0.
  os::ChildActivity activity = os::WaitForChildActivity({.process = process.get(), .wake = &wake});
  EXPECT_TRUE(activity.ended);
  EXPECT_FALSE(activity.woken);
  EXPECT_EQ(process->ExitCode(), 0u);
}

TEST(WaitForChildActivity, AFailedWaitIsReportedNotRetried) {
  // poll refuses more descriptors than the process may have open: an error that no retry mends.
  os::Pipe output, error;
  ASSERT_FALSE(os::CreatePipe(os::PipeDirection::FromChild, output));
  ASSERT_FALSE(os::CreatePipe(os::PipeDirection::FromChild, error));
  os::WakeEvent wake;
  os::ChildWatch watch;
  watch.output = output.parent.get();
  watch.error = error.parent.get();
  watch.wake = &wake;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  // A soft limit of 1 is below the descriptors the wait polls (two pipe ends and the wake event's
  // descriptor), so poll fails with EINVAL.
  low.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const os::ChildActivity activity = os::WaitForChildActivity(watch);
  ::setrlimit(RLIMIT_NOFILE, &old);
  // The limit is restored before any check, so a failing expectation cannot leave the process
  // limited.
  EXPECT_EQ(activity.failure, std::errc::invalid_argument);
  EXPECT_FALSE(activity.output || activity.error || activity.woken);
}
