#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/MainThread.h>
#include <spawnlink/PlainEventLoop.h>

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
  const std::set<int> stops = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  std::set<int> delivered;
  bool on_main = true;
  {
    PlainEventLoop loop;
    loop.WatchInterrupts([&](int signal_number) {
      delivered.insert(signal_number);
      on_main = on_main && IsMainThread();
    });
    // Started after WatchInterrupts, so it blocks the signals too and only the loop sees them.
    std::thread sender([&] {
      for (const int signal_number : stops) ::kill(::getpid(), signal_number);
    });
    sender.join();
    loop.Run([&] { return delivered.size() == stops.size(); });
  }
  EXPECT_EQ(delivered, stops);
  EXPECT_TRUE(on_main);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  for (const int signal_number : stops) EXPECT_FALSE(sigismember(&mask, signal_number));
}

// A signal the process was started with ignored (nohup) stays ignored: it is not blocked for the
// loop, and raising it delivers nothing.
TEST(PlainEventLoop, LeavesAnIgnoredStopSignalIgnored) {
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &previous), 0);
  std::vector<int> delivered;
  bool hup_blocked = true;
  {
    PlainEventLoop loop;
    loop.WatchInterrupts([&](int signal_number) { delivered.push_back(signal_number); });
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    hup_blocked = sigismember(&mask, SIGHUP);
    ::kill(::getpid(), SIGHUP);
    ::kill(::getpid(), SIGTERM);
    loop.Run([&] { return !delivered.empty(); });
  }
  ::sigaction(SIGHUP, &previous, nullptr);
  EXPECT_FALSE(hup_blocked);
  EXPECT_EQ(delivered, std::vector<int>{SIGTERM});
}

// Replaces this process's standard error (which the test framework does not write to) with a
// pipe for as long as it lives.
class PipedStandardError {
 public:
  explicit PipedStandardError(bool nonblocking) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    ::dup2(fds[1], 2);
    ::close(fds[1]);
    read_end_ = fds[0];
    if (nonblocking) {
      EXPECT_EQ(::fcntl(2, F_SETFL, O_NONBLOCK), 0);
    }
  }
  ~PipedStandardError() {
    ::fcntl(2, F_SETFL, 0);
    ::dup2(saved_, 2);
    ::close(saved_);
    CloseReader();
  }
  int reader() const { return read_end_; }
  void CloseReader() {
    if (read_end_ >= 0) ::close(read_end_);
    read_end_ = -1;
  }
  // Reads `size` bytes in small pieces, with a pause after each: a slow reader.
  std::string ReadSlowly(std::size_t size) {
    std::string got;
    char buffer[4096];
    while (got.size() < size) {
      const ssize_t n = ::read(read_end_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return got;
  }

 private:
  int saved_ = -1;
  int read_end_ = -1;
};

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

// A slow reader gets every byte in order, whether the output blocks or not (a non-blocking one
// answers EAGAIN when full, which means: wait).
TEST(PlainEventLoop, WritesAnOutputAsASlowReaderTakesIt) {
  for (const bool nonblocking : {false, true}) {
    SCOPED_TRACE(nonblocking ? "non-blocking" : "blocking");
    const std::string bytes = Pattern(3 * 1024 * 1024 + 17);
    PipedStandardError output(nonblocking);
    std::string got;
    bool failed = false;
    {
      PlainEventLoop loop;
      loop.SetOnWriteError([&](PlainEventLoop::Output, std::error_code) { failed = true; });
      std::thread reader([&] { got = output.ReadSlowly(bytes.size()); });
      loop.Write(PlainEventLoop::Output::kStandardError, bytes.substr(0, 1000));
      loop.Write(PlainEventLoop::Output::kStandardError, bytes.substr(1000));
      loop.Run([&] { return failed || loop.Pending(PlainEventLoop::Output::kStandardError) == 0; });
      reader.join();
    }
    EXPECT_FALSE(failed);
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
  }
}

// While more output waits than the limit allows, the workers' calls wait too, and interrupts are
// still delivered; once the reader has caught up, the calls run.
TEST(PlainEventLoop, HoldsBackSynchronizedCallsWhileTheOutputIsStalled) {
  PipedStandardError output(false);
  const std::string bytes = Pattern(256 * 1024);  // more than the pipe holds
  bool ran = false;
  int interrupts = 0;
  PlainEventLoop loop;
  loop.WatchInterrupts([&](int) { ++interrupts; });
  loop.SetOutputLimit(1024);
  loop.Write(PlainEventLoop::Output::kStandardError, bytes);
  std::thread worker([&] { Synchronize([&] { ran = true; }); });
  std::thread sender([] { ::kill(::getpid(), SIGTERM); });
  sender.join();
  loop.Run([&] { return interrupts > 0; });
  EXPECT_FALSE(ran);
  EXPECT_GT(loop.Pending(PlainEventLoop::Output::kStandardError), 1024u);
  std::string got;
  std::thread reader([&] { got = output.ReadSlowly(bytes.size()); });
  loop.Run([&] { return ran; });
  worker.join();
  reader.join();
  EXPECT_TRUE(got == bytes);
}

// A write that fails is reported once, with its error; the output's bytes are dropped from then.
TEST(PlainEventLoop, ReportsAFailedWriteOnceAndDropsTheRest) {
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  std::vector<std::pair<PlainEventLoop::Output, std::error_code>> errors;
  std::size_t pending_after = 1;
  {
    PipedStandardError output(false);
    output.CloseReader();
    PlainEventLoop loop;
    loop.SetOnWriteError([&](PlainEventLoop::Output which, std::error_code error) {
      errors.emplace_back(which, error);
    });
    loop.Write(PlainEventLoop::Output::kStandardError, "lost\n");
    loop.Run([&] { return !errors.empty(); });
    loop.Write(PlainEventLoop::Output::kStandardError, "dropped\n");
    pending_after = loop.Pending(PlainEventLoop::Output::kStandardError);
    // Nothing more to write: nothing more is reported.
    loop.Run([] { return true; });
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, PlainEventLoop::Output::kStandardError);
  EXPECT_EQ(errors[0].second, std::errc::broken_pipe);
  EXPECT_EQ(pending_after, 0u);
}

// A wait that fails for another reason than a signal ends Run with the error, instead of trying
// again for ever. (poll fails with EINVAL when it is given more descriptors than the process may
// have open; the loop is given no way to end but its condition, which counts the attempts.)
TEST(PlainEventLoop, AFailingWaitEndsRun) {
  PlainEventLoop loop;
  loop.WatchInterrupts([](int) {});
  loop.WatchStandardInput([](std::string_view) {}, [] {});
  // A sanitizer build checks the dynamic type of an object under construction with the help of a
  // pipe, which it cannot make while the limit is low; made once here, the check is remembered.
  try {
    throw std::system_error(EINVAL, std::system_category(), "poll");
  } catch (const std::system_error&) {
  }
  rlimit previous;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
  rlimit low = previous;
  low.rlim_cur = 2;  // fewer than the three descriptors the loop waits on
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  int checks = 0;
  std::exception_ptr thrown;
  try {
    loop.Run([&] { return ++checks > 100; });
  } catch (...) {
    thrown = std::current_exception();
  }
  ::setrlimit(RLIMIT_NOFILE, &previous);
  std::error_code error;
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const std::system_error& e) {
    error = e.code();
  }
  EXPECT_EQ(error, std::errc::invalid_argument);
  EXPECT_EQ(checks, 1);
}
