// The plain event loop on Windows: standard input read by the loop's own thread and delivered on
// the main thread, queued calls run by Run, and a loop that goes away during a blocked read.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "MainThread.h"
#include "PlainEventLoop.h"

namespace spawnlink {
namespace {

// Makes a fresh pipe this process's standard input for as long as it lives.
class PipedStandardInput {
 public:
  PipedStandardInput() {
    previous_ = ::GetStdHandle(STD_INPUT_HANDLE);
    EXPECT_TRUE(::CreatePipe(&read_end_, &write_end_, nullptr, 0));
    ::SetStdHandle(STD_INPUT_HANDLE, read_end_);
  }
  ~PipedStandardInput() {
    ::SetStdHandle(STD_INPUT_HANDLE, previous_);
    CloseWriter();
    ::CloseHandle(read_end_);
  }
  void Write(const std::string& bytes) {
    DWORD written = 0;
    EXPECT_TRUE(
        ::WriteFile(write_end_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  }
  void CloseWriter() {
    if (write_end_ != nullptr) ::CloseHandle(write_end_);
    write_end_ = nullptr;
  }

 private:
  HANDLE previous_ = nullptr;
  HANDLE read_end_ = nullptr;
  HANDLE write_end_ = nullptr;
};

TEST(PlainEventLoopWindows, InputArrivesOnTheMainThreadThenItsEnd) {
  PipedStandardInput input;
  PlainEventLoop loop;
  std::string received;
  bool ended = false, off_main = false;
  loop.WatchStandardInput(
      [&](std::string_view bytes) {
        off_main |= !IsMainThread();
        received.append(bytes);
        if (received == "one\n") input.Write("two\n");
      },
      [&] {
        off_main |= !IsMainThread();
        ended = true;
      });
  input.Write("one\n");
  std::thread closer;
  loop.Run([&] {
    if (received == "one\ntwo\n" && !closer.joinable()) {
      closer = std::thread([&] { input.CloseWriter(); });
    }
    return ended;
  });
  closer.join();
  EXPECT_EQ(received, "one\ntwo\n");
  EXPECT_FALSE(off_main);
}

TEST(PlainEventLoopWindows, RunEndsOnceACallFromAWorkerMadeItsConditionTrue) {
  PlainEventLoop loop;
  bool done = false;
  std::thread worker([&] { Synchronize([&] { done = true; }); });
  loop.Run([&] { return done; });
  worker.join();
  EXPECT_TRUE(done);
}

TEST(PlainEventLoopWindows, ALoopDestroyedDuringABlockedReadDeliversNothingMore) {
  PipedStandardInput input;
  bool called = false;
  {
    PlainEventLoop loop;
    loop.WatchStandardInput([&](std::string_view) { called = true; }, [&] { called = true; });
    // Its reader is now blocked (or about to block) on the empty pipe.
    CheckSynchronize(std::chrono::milliseconds(50));
  }
  input.Write("late\n");
  input.CloseWriter();
  CheckSynchronize(std::chrono::milliseconds(50));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace spawnlink
