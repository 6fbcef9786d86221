// The plain event loop on Windows: standard input read by the loop's own thread and delivered on
// the main thread, queued calls run by Run, a loop that goes away during a blocked read, and
// output written by the loop's writer threads.
#include <windows.h>

#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/MainThread.h>
#include <spawnlink/PlainEventLoop.h>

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

// Makes a fresh pipe this process's standard error handle (the test framework writes through the
// C runtime's own copy, which stays) for as long as it lives.
class PipedStandardError {
 public:
  PipedStandardError() {
    previous_ = ::GetStdHandle(STD_ERROR_HANDLE);
    EXPECT_TRUE(::CreatePipe(&read_end_, &write_end_, nullptr, 0));
    ::SetStdHandle(STD_ERROR_HANDLE, write_end_);
  }
  ~PipedStandardError() {
    ::SetStdHandle(STD_ERROR_HANDLE, previous_);
    ::CloseHandle(write_end_);
    CloseReader();
  }
  void CloseReader() {
    if (read_end_ != nullptr) ::CloseHandle(read_end_);
    read_end_ = nullptr;
  }
  std::string Read(std::size_t size) {
    std::string got;
    std::vector<char> buffer(4096);
    while (got.size() < size) {
      DWORD n = 0;
      if (!::ReadFile(read_end_, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) ||
          n == 0) {
        break;
      }
      got.append(buffer.data(), n);
    }
    return got;
  }

 private:
  HANDLE previous_ = nullptr;
  HANDLE read_end_ = nullptr;
  HANDLE write_end_ = nullptr;
};

// Everything queued arrives in order; while more waits than the limit allows, a worker's call
// waits too, and runs once the reader has caught up.
TEST(PlainEventLoopWindows, WritesOutputAndHoldsCallsWhileItWaits) {
  PipedStandardError output;
  std::string bytes(512 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  std::string got;
  std::size_t pending_when_ran = 0;
  bool ran = false;
  {
    PlainEventLoop loop;
    loop.SetOutputLimit(1024);
    loop.Write(PlainEventLoop::Output::kStandardError, bytes.substr(0, 100));
    loop.Write(PlainEventLoop::Output::kStandardError, bytes.substr(100));
    std::thread worker([&] {
      Synchronize([&] {
        pending_when_ran = loop.Pending(PlainEventLoop::Output::kStandardError);
        ran = true;
      });
    });
    std::thread reader([&] { got = output.Read(bytes.size()); });
    loop.Run([&] { return ran && loop.Pending(PlainEventLoop::Output::kStandardError) == 0; });
    worker.join();
    reader.join();
  }
  EXPECT_LE(pending_when_ran, 1024u);
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes);
}

TEST(PlainEventLoopWindows, ReportsAFailedWriteOnce) {
  PipedStandardError output;
  output.CloseReader();
  int errors = 0;
  std::error_code error;
  PlainEventLoop loop;
  loop.SetOnWriteError([&](PlainEventLoop::Output, std::error_code e) {
    ++errors;
    error = e;
  });
  loop.Write(PlainEventLoop::Output::kStandardError, "lost\n");
  loop.Run([&] { return errors > 0; });
  loop.Write(PlainEventLoop::Output::kStandardError, "dropped\n");
  EXPECT_EQ(loop.Pending(PlainEventLoop::Output::kStandardError), 0u);
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(error);
}

}  // namespace
}  // namespace spawnlink
