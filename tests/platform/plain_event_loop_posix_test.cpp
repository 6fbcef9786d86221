#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "MainThread.h"
#include "PlainEventLoop.h"

using namespace spawnlink;

TEST(PlainEventLoop, DeliversStandardInputAndSynchronizedCallsOnTheMainThread) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const int saved_stdin = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  ::dup2(fds[0], 0);
  ::close(fds[0]);

  std::string received;
  int ends = 0;
  bool data_on_main = true, sync_on_main = false;
  {
    PlainEventLoop loop;
    loop.WatchStandardInput(
        [&](std::string_view bytes) {
          data_on_main = data_on_main && IsMainThread();
          received.append(bytes);
        },
        [&] { ++ends; });
    std::thread worker([&, writer = fds[1]] {
      Synchronize([&] { sync_on_main = IsMainThread(); });
      ASSERT_EQ(::write(writer, "first\n\0", 7), 7);
      ASSERT_EQ(::write(writer, "second", 6), 6);
      ::close(writer);
    });
    loop.Run([&] { return ends > 0; });
    worker.join();
  }
  ::dup2(saved_stdin, 0);
  ::close(saved_stdin);
  EXPECT_EQ(received, std::string("first\n\0second", 13));
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(data_on_main);
  EXPECT_TRUE(sync_on_main);
}

TEST(PlainEventLoop, DeliversInterruptsAndRestoresTheSignalMask) {
  int interrupts = 0;
  bool on_main = false;
  {
    PlainEventLoop loop;
    loop.WatchInterrupts([&] {
      ++interrupts;
      on_main = IsMainThread();
    });
    // Started after WatchInterrupts, so it blocks both signals too and only the loop sees them.
    std::thread sender([] {
      ::kill(::getpid(), SIGTERM);
      ::kill(::getpid(), SIGINT);
    });
    sender.join();
    loop.Run([&] { return interrupts == 2; });
  }
  EXPECT_EQ(interrupts, 2);
  EXPECT_TRUE(on_main);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGTERM));
  EXPECT_FALSE(sigismember(&mask, SIGINT));
}
