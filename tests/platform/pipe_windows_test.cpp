// Anonymous pipes on Windows: which end is inherited, and I/O on our end that never blocks.
#include <string>

#include <gtest/gtest.h>

#include "Pipe.h"
#include "Win32Handles.h"

namespace spawnlink::os {
namespace {

bool Inheritable(const UniqueHandle& handle) {
  DWORD flags = 0;
  return ::GetHandleInformation(AsHandle(handle), &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}

TEST(PipeWindows, OnlyTheChildsEndIsInheritable) {
  for (PipeDirection direction : {PipeDirection::FromChild, PipeDirection::ToChild}) {
    Pipe pipe;
    ASSERT_FALSE(CreatePipe(direction, pipe));
    EXPECT_FALSE(Inheritable(pipe.parent));
    EXPECT_TRUE(Inheritable(pipe.child));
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

TEST(PipeWindows, WriteFillsThePipeThenWaitsThenFailsOnceTheReaderIsGone) {
  Pipe pipe;
  ASSERT_FALSE(CreatePipe(PipeDirection::ToChild, pipe));
  const std::string data(5000, 'x');  // more than the pipe holds, in one request
  std::size_t total = 0;
  IoResult result;
  for (int i = 0; i < 100; ++i) {
    result = WriteSome(pipe.parent.get(), data.data(), data.size());
    if (result.status != IoStatus::Ok) break;
    ASSERT_GT(result.bytes, 0u);
    total += result.bytes;
  }
  ASSERT_EQ(result.status, IoStatus::WouldBlock);
  EXPECT_GT(total, 0u);
  EXPECT_LT(total, data.size() * 100);

  // Room made by the reader is used again, even when it is less than the request.
  char sink[300];
  DWORD got = 0;
  ASSERT_TRUE(::ReadFile(AsHandle(pipe.child), sink, sizeof sink, &got, nullptr));
  ASSERT_GT(got, 0u);
  IoResult again = WriteSome(pipe.parent.get(), data.data(), data.size());
  ASSERT_EQ(again.status, IoStatus::Ok);
  EXPECT_GT(again.bytes, 0u);
  EXPECT_LE(again.bytes, got);

  pipe.child.reset();
  IoResult broken = WriteSome(pipe.parent.get(), data.data(), 10);
  EXPECT_EQ(broken.status, IoStatus::Failed);
  EXPECT_TRUE(broken.error);
}

}  // namespace
}  // namespace spawnlink::os
