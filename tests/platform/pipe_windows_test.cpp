// Pipes on Windows: neither end inheritable, and I/O on our overlapped end that never blocks.
#include <string>

#include <gtest/gtest.h>

#include "Pipe.h"
#include "PipeEnd_windows.h"
#include "Win32Handles.h"

namespace spawnlink::os {
namespace {

// Whether `handle` is inheritable; fails the test when its flags cannot be had. Our end is a
// PipeEnd, asked through the handle it holds.
bool Inheritable(const UniqueHandle& handle) {
  const PipeEnd* end = PipeEnd::Named(handle.get());
  DWORD flags = 0;
  EXPECT_TRUE(::GetHandleInformation(end != nullptr ? end->handle() : AsHandle(handle), &flags));
  return (flags & HANDLE_FLAG_INHERIT) != 0;
}

TEST(PipeWindows, NeitherEndIsInheritableWhenMade) {
  // The child's end becomes inheritable only for the start that hands it over: made
  // inheritable, any start of another thread in between would take a copy of it.
  for (PipeDirection direction : {PipeDirection::FromChild, PipeDirection::ToChild}) {
    Pipe pipe;
    ASSERT_FALSE(CreatePipe(direction, pipe));
    EXPECT_FALSE(Inheritable(pipe.parent));
    EXPECT_FALSE(Inheritable(pipe.child));
  }
}

TEST(PipeWindows, ReadTakesWhatIsWaitingThenTellsTheEnd) {
  Pipe pipe;
  ASSERT_FALSE(CreatePipe(PipeDirection::FromChild, pipe));
  char buffer[16];
  EXPECT_EQ(ReadSome(pipe.parent.get(), buffer, sizeof buffer).status, IoStatus::WouldBlock);

  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(AsHandle(pipe.child), "abcde", 5, &written, nullptr));
  EXPECT_EQ(BytesAvailable(pipe.parent.get()), 5u);
  IoResult first = ReadSome(pipe.parent.get(), buffer, 3);
  ASSERT_EQ(first.status, IoStatus::Ok);
  EXPECT_EQ(std::string(buffer, first.bytes), "abc");

  // What was written before the writer went away is still read, then the end.
  pipe.child.reset();
  IoResult rest = ReadSome(pipe.parent.get(), buffer, sizeof buffer);
  ASSERT_EQ(rest.status, IoStatus::Ok);
  EXPECT_EQ(std::string(buffer, rest.bytes), "de");
  EXPECT_EQ(ReadSome(pipe.parent.get(), buffer, sizeof buffer).status, IoStatus::End);
}

TEST(PipeWindows, AWriteInFlightHoldsFurtherWritesUntilItHasArrived) {
  Pipe pipe;
  ASSERT_FALSE(CreatePipe(PipeDirection::ToChild, pipe));
  const std::string data(5000, 'x');
  std::size_t total = 0;
  IoResult result;
  for (int i = 0; i < 1000; ++i) {
    result = WriteSome(pipe.parent.get(), data.data(), data.size());
    if (result.status != IoStatus::Ok) break;
    ASSERT_EQ(result.bytes, data.size());  // a request is taken whole
    total += result.bytes;
  }
  // The pipe is full: the last write taken is on its way, and nothing more is taken meanwhile.
  ASSERT_EQ(result.status, IoStatus::WouldBlock);
  EXPECT_GT(total, 0u);
  EXPECT_LT(total, data.size() * 1000);
  EXPECT_TRUE(WriteInFlight(pipe.parent.get()));

  // Every byte taken arrives, in order, the one in flight included; then writes go on.
  std::size_t got_total = 0;
  char sink[4096];
  while (got_total < total) {
    DWORD got = 0;
    ASSERT_TRUE(::ReadFile(AsHandle(pipe.child), sink, sizeof sink, &got, nullptr));
    ASSERT_GT(got, 0u);
    got_total += got;
  }
  EXPECT_EQ(got_total, total);
  EXPECT_FALSE(WriteInFlight(pipe.parent.get()));
  IoResult again = WriteSome(pipe.parent.get(), data.data(), data.size());
  ASSERT_EQ(again.status, IoStatus::Ok);
  EXPECT_EQ(again.bytes, data.size());

  pipe.child.reset();
  IoResult broken = WriteSome(pipe.parent.get(), data.data(), 10);
  EXPECT_EQ(broken.status, IoStatus::Failed);
  EXPECT_TRUE(broken.error);
}

TEST(PipeWindows, TheChildsEndIsTheOnlyClientOfAPipeWithRoomForThroughput) {
  for (PipeDirection direction : {PipeDirection::FromChild, PipeDirection::ToChild}) {
    Pipe pipe;
    ASSERT_FALSE(CreatePipe(direction, pipe));
    // Asked through the child's end, which may read the pipe's attributes in both directions.
    DWORD flags = 0, out_size = 0, in_size = 0, instances = 0;
    ASSERT_TRUE(::GetNamedPipeInfo(AsHandle(pipe.child), &flags, &out_size, &in_size, &instances));
    EXPECT_EQ(flags & PIPE_SERVER_END, 0u);  // ours is the server end
    EXPECT_EQ(instances, 1u);                // nobody else can connect to it
    // The sizes are the server's: its input buffer for a pipe from the child, its output buffer
    // for a pipe to it.
    EXPECT_GE(direction == PipeDirection::FromChild ? in_size : out_size, 64u * 1024);
  }
}

TEST(PipeWindows, ClosingOurEndWithAReadInFlightEndsIt) {
  // The read kept in flight is cancelled by the close, and the child's end then sees no reader.
  Pipe pipe;
  ASSERT_FALSE(CreatePipe(PipeDirection::FromChild, pipe));
  char buffer[16];
  EXPECT_EQ(ReadSome(pipe.parent.get(), buffer, sizeof buffer).status, IoStatus::WouldBlock);
  pipe.parent.reset();
  DWORD written = 0;
  EXPECT_FALSE(::WriteFile(AsHandle(pipe.child), "a", 1, &written, nullptr));
}

}  // namespace
}  // namespace spawnlink::os
