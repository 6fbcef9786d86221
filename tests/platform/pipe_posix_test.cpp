/*
 * Tests POSIX CreatePipe and the I/O helpers used on its ends. Each test makes a Pipe, whose
 * parent end is the one this process uses for the given direction and whose child end is meant for
 * a child. It then checks descriptor flags, the pipe's size, and the results of ReadSome,
 * BytesAvailable and WriteSome. Resetting pipe.child closes that end as a child's exit would.
 * CloseOnExec and NonBlocking read the descriptor and status flags through fcntl.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Pipe.h"

namespace os = spawnlink::os;

namespace {

bool CloseOnExec(os::NativeHandle fd) {
  return (::fcntl(static_cast<int>(fd), F_GETFD) & FD_CLOEXEC) != 0;
}
bool NonBlocking(os::NativeHandle fd) {
  return (::fcntl(static_cast<int>(fd), F_GETFL) & O_NONBLOCK) != 0;
}

}  // namespace

TEST(Pipe, EndsAreCloseOnExecAboveTheStandardStreams) {
  for (os::PipeDirection direction : {os::PipeDirection::FromChild, os::PipeDirection::ToChild}) {
    // With 0 and 2 free the system would hand them out first.
    int saved_in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    // Both streams are copied to descriptor 3 or higher with close-on-exec, so they can be
    // restored after 0 and 2 are closed.
    int saved_err = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    ::close(0);
    ::close(2);
    os::Pipe pipe;
    // The pipe is made while 0 and 2 are free, so ends at 3 or above show CreatePipe keeps them
    // off the standard descriptors.
    std::error_code error = os::CreatePipe(direction, pipe);
    ::dup2(saved_in, 0);
    ::dup2(saved_err, 2);
    ::close(saved_in);
    ::close(saved_err);
    // The standard streams are put back before asserting, so a failure does not leave the process
    // without stdin or stderr.
    ASSERT_FALSE(error) << error.message();
    for (os::NativeHandle fd : {pipe.parent.get(), pipe.child.get()}) {
      EXPECT_GE(fd, 3);
      EXPECT_TRUE(CloseOnExec(fd));
    }
    EXPECT_TRUE(NonBlocking(pipe.parent.get()));
    EXPECT_FALSE(NonBlocking(pipe.child.get()));  // the child gets an ordinary blocking end
    // The parent end is the one that matches the direction.
    int access = ::fcntl(static_cast<int>(pipe.parent.get()), F_GETFL) & O_ACCMODE;
    // FromChild means this process reads, so its end is read-only; ToChild means it writes, so its
    // end is write-only.
    EXPECT_EQ(access, direction == os::PipeDirection::FromChild ? O_RDONLY : O_WRONLY);
  }
}

TEST(Pipe, OutputPipeHoldsAMebibyteWhereAllowed) {
  // The size is only asked for: a user over their pipe quota, or under a lower cap, still gets a
  // working pipe of the system's size.
  os::Pipe pipe;
  ASSERT_FALSE(os::CreatePipe(os::PipeDirection::FromChild, pipe));
  // F_GETPIPE_SZ is Linux-specific and gives the capacity in bytes; 1 << 20 is 1 MiB.
  const int size = ::fcntl(static_cast<int>(pipe.parent.get()), F_GETPIPE_SZ);
  ASSERT_GT(size, 0);
  // Root is not held to the per-user limits, so a root run under 1 MiB fails instead of skipping.
  if (size < (1 << 20) && ::geteuid() != 0) GTEST_SKIP() << "pipe size capped here: " << size;
  EXPECT_GE(size, 1 << 20);
}

TEST(Pipe, ReadReportsDataWouldBlockAndEnd) {
  os::Pipe pipe;
  ASSERT_FALSE(os::CreatePipe(os::PipeDirection::FromChild, pipe));
  char buffer[16];
  // An empty pipe with a live writer gives WouldBlock, not End.
  EXPECT_EQ(os::ReadSome(pipe.parent.get(), buffer, sizeof buffer).status,
            os::IoStatus::WouldBlock);
  EXPECT_EQ(os::BytesAvailable(pipe.parent.get()), 0u);

  // The NUL byte shows lengths are counted, not ended at a zero: 6 written, 4 read, 2 left.
  ASSERT_EQ(::write(static_cast<int>(pipe.child.get()), "hel\0lo", 6), 6);
  EXPECT_EQ(os::BytesAvailable(pipe.parent.get()), 6u);
  os::IoResult read = os::ReadSome(pipe.parent.get(), buffer, 4);
  EXPECT_EQ(read.status, os::IoStatus::Ok);
  EXPECT_EQ(std::string(buffer, read.bytes), std::string("hel\0", 4));
  EXPECT_EQ(os::BytesAvailable(pipe.parent.get()), 2u);

  pipe.child.reset();  // what is left is still read before the end shows
  read = os::ReadSome(pipe.parent.get(), buffer, sizeof buffer);
  EXPECT_EQ(read.status, os::IoStatus::Ok);
  EXPECT_EQ(std::string(buffer, read.bytes), "lo");
  // End appears only once the writer is closed and the buffered bytes have been read.
  EXPECT_EQ(os::ReadSome(pipe.parent.get(), buffer, sizeof buffer).status, os::IoStatus::End);
  // An invalid descriptor yields 0 rather than an error.
  EXPECT_EQ(os::BytesAvailable(-1), 0u);
}

TEST(Pipe, WriteFillsThenFailsWithoutSignalWhenTheReaderIsGone) {
  os::Pipe pipe;
  ASSERT_FALSE(os::CreatePipe(os::PipeDirection::ToChild, pipe));
  bool main_blocks_sigpipe_after = true;
  std::thread writer([&] {
    // With SIGPIPE blocked in this thread, writing to a pipe with no reader fails with EPIPE
    // instead of the signal ending the process.
    os::BlockBrokenPipeSignalInThisThread();
    const std::string chunk(64 * 1024, 'x');
    std::size_t total = 0;
    os::IoResult result;
    while ((result = os::WriteSome(pipe.parent.get(), chunk.data(), chunk.size())).status ==
           os::IoStatus::Ok) {
      total += result.bytes;
      // Past 1 GiB the pipe never reported full, so the loop stops here.
      ASSERT_LT(total, std::size_t{1} << 30) << "a pipe never fills";
    }
    EXPECT_EQ(result.status, os::IoStatus::WouldBlock);
    EXPECT_GT(total, 0u);

    pipe.child.reset();
    result = os::WriteSome(pipe.parent.get(), "y", 1);
    // After the reader closes, WriteSome reports Failed with broken_pipe rather than WouldBlock.
    EXPECT_EQ(result.status, os::IoStatus::Failed);
    EXPECT_EQ(result.error, std::errc::broken_pipe);
  });
  writer.join();
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  // Checked after the writer has ended, to show the block stayed in the writer thread and never
  // reached the main thread's mask.
  main_blocks_sigpipe_after = sigismember(&mask, SIGPIPE) == 1;
  EXPECT_FALSE(main_blocks_sigpipe_after) << "only the writing thread blocks SIGPIPE";
}
