#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "BinFolder.h"
#include "ChildIo.h"

namespace os = spawnlink::os;
using spawnlink::testing::BinPath;
using spawnlink::testing::Child;
using spawnlink::testing::ReadAll;
using spawnlink::testing::ReadUntil;
using spawnlink::testing::StartChild;

namespace {

std::string Shell(const std::string& script) {
  return "/bin/sh -c " + spawnlink::QuoteArgument(script);
}

bool ProcEntryExists(pid_t pid) {
  return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0;
}

// True when no child of ours exists, not even a zombie.
bool NoChildren() {
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// A background `sleep` that the child starts and reports; orphans come to us, not to init, so
// the test can see how it ended and leaves no zombie.
struct Grandchild {
  pid_t pid = -1;
  os::UniqueHandle pidfd;

  void Take(const std::string& pid_line) {
    pid = std::stoi(pid_line);
    pidfd.reset(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_TRUE(pidfd.valid());
  }
  // Waits up to 30 s for it to end and reaps it; returns the signal that ended it, or 0.
  int EndSignal() {
    pollfd p{static_cast<int>(pidfd.get()), POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1) return 0;
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(3), static_cast<id_t>(pidfd.get()), &info, WEXITED) != 0) {
      return 0;
    }
    return info.si_code == CLD_KILLED ? info.si_status : 0;
  }
};

class ProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
};

}  // namespace

TEST_F(ProcessTest, ExitCodes) {
  struct Case {
    const char* script;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -TERM $$", static_cast<std::uint32_t>(-SIGTERM)},
      {"kill -KILL $$", static_cast<std::uint32_t>(-SIGKILL)},  // not killed by us
  };
  for (const Case& c : cases) {
    Child child;
    ASSERT_FALSE(StartChild(Shell(c.script), child)) << c.script;
    EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(-1)), os::WaitResult::Ended);
    EXPECT_TRUE(child.process->HasEnded());
    EXPECT_EQ(child.process->ExitCode(), c.expected) << c.script;
    child.process->Kill(77);  // too late: changes nothing
    EXPECT_EQ(child.process->ExitCode(), c.expected) << c.script;
  }
}

TEST_F(ProcessTest, KillReportsTheCodeAskedFor) {
  for (std::uint32_t code : {0u, 7u}) {
    Child child;
    ASSERT_FALSE(StartChild("sleep 100", child));
    EXPECT_FALSE(child.process->HasEnded());
    EXPECT_EQ(child.process->ExitCode(), os::kStillActive);
    EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(20)), os::WaitResult::TimedOut);
    child.process->Kill(code);
    EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(-1)), os::WaitResult::Ended);
    EXPECT_EQ(child.process->ExitCode(), code);
  }
}

TEST_F(ProcessTest, KillEndsTheWholeProcessGroup) {
  Child child;
  ASSERT_FALSE(StartChild(Shell("sleep 100 & echo $!; wait"), child));
  Grandchild grandchild;
  grandchild.Take(ReadUntil(child.output.parent.get(),
                            [](const std::string& text) { return text.find('\n') != text.npos; }));
  child.process->Kill(0);
  EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(-1)), os::WaitResult::Ended);
  EXPECT_EQ(child.process->ExitCode(), 0u);
  EXPECT_EQ(grandchild.EndSignal(), SIGKILL);
}

TEST_F(ProcessTest, DestructorKillsAndReaps) {
  // Running, with a grandchild in its group.
  Child running;
  ASSERT_FALSE(StartChild(Shell("sleep 100 & echo $!; wait"), running));
  Grandchild grandchild;
  grandchild.Take(ReadUntil(running.output.parent.get(),
                            [](const std::string& text) { return text.find('\n') != text.npos; }));
  const pid_t pid = static_cast<pid_t>(running.process->Id());
  running.process.reset();
  EXPECT_FALSE(ProcEntryExists(pid)) << "left a zombie";
  EXPECT_EQ(grandchild.EndSignal(), SIGKILL);

  // Ended but never asked about.
  Child ended;
  ASSERT_FALSE(StartChild("true", ended));
  pollfd p{static_cast<int>(ended.process->native()), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  const pid_t ended_pid = static_cast<pid_t>(ended.process->Id());
  EXPECT_TRUE(ProcEntryExists(ended_pid));  // a zombie until reaped
  ended.process.reset();
  EXPECT_FALSE(ProcEntryExists(ended_pid));
  EXPECT_TRUE(NoChildren());
}

TEST_F(ProcessTest, FailedStartLeavesNoChild) {
  struct Case {
    const char* line;
    std::errc error;
  };
  const Case cases[] = {
      {"spawnlink-no-such-program --flag", std::errc::no_such_file_or_directory},
      {"/nonexistent/spawnlink", std::errc::no_such_file_or_directory},
      {"/etc/passwd", std::errc::permission_denied},  // not executable
      {"", std::errc::invalid_argument},
      {"   ", std::errc::invalid_argument},
      {"'unbalanced quote", std::errc::invalid_argument},
  };
  for (const Case& c : cases) {
    Child child;
    std::error_code error = StartChild(c.line, child);
    EXPECT_EQ(error, c.error) << c.line << ": " << error.message();
    EXPECT_EQ(child.process, nullptr);
    EXPECT_TRUE(NoChildren()) << c.line;
  }
}

TEST_F(ProcessTest, ChildGetsOnlyItsStreamsDefaultSignalsAndItsOwnSession) {
  // Things the child must not inherit: a stray inheritable descriptor, a blocked signal and an
  // ignored SIGPIPE.
  os::UniqueHandle stray(::dup(1));
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  struct sigaction ignore {
  }, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);

  Child child;
  std::error_code error = StartChild(BinPath("child-report"), child);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_FALSE(error) << error.message();
  std::string report = ReadAll(child.output.parent.get());
  EXPECT_NE(report.find("fds=0,1,2\r\n"), report.npos) << report;
  EXPECT_NE(report.find("mask=empty\r\n"), report.npos) << report;
  EXPECT_NE(report.find("leader=yes\r\n"), report.npos) << report;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (A sanitizer's runtime in the child installs handlers of its own.)
  EXPECT_NE(report.find("handlers=default\r\n"), report.npos) << report;
#endif
  EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(-1)), os::WaitResult::Ended);
  EXPECT_EQ(child.process->ExitCode(), 0u);
}

TEST_F(ProcessTest, ArgumentsReachTheChildUnchanged) {
  const std::vector<std::string> arguments = {
      "", "two words", "$HOME", "*", "a'b", "\"q\"", "back\\slash", "\xE3\x81\x82\x83\x5C"};
  std::string line = "child-print-args";  // found beside this test program
  std::string expected;
  for (const std::string& argument : arguments) {
    line += " " + spawnlink::QuoteArgument(argument);
    expected += argument + "\r\n";
  }
  Child child;
  ASSERT_FALSE(StartChild(line, child));
  EXPECT_EQ(ReadAll(child.output.parent.get()), expected);
  EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(-1)), os::WaitResult::Ended);
  EXPECT_EQ(child.process->ExitCode(), 0u);
}

TEST_F(ProcessTest, PriorityClassBecomesTheChildsNiceValue) {
  struct Case {
    std::uint32_t priority_class;
    int nice;
  };
  const Case cases[] = {{spawnlink::IdlePriorityClass, 19},
                        {spawnlink::NormalPriorityClass, 0},
                        {spawnlink::HighPriorityClass, -10},
                        {spawnlink::RealtimePriorityClass, -20}};
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  rlimit limit{};
  ::getrlimit(RLIMIT_NICE, &limit);
  const bool privileged = ::geteuid() == 0;
  for (const Case& c : cases) {
    Child child;
    ASSERT_FALSE(StartChild("sleep 100", child, c.priority_class));
    errno = 0;
    int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(child.process->Id()));
    ASSERT_EQ(errno, 0);
    if (privileged || c.nice >= own) {
      EXPECT_EQ(nice, c.nice);
    } else {
      // Not allowed that high: the closest value allowed, and never lower than asked.
      int floor = limit.rlim_cur == RLIM_INFINITY ? -20 : 20 - static_cast<int>(limit.rlim_cur);
      EXPECT_EQ(nice, std::min(own, std::max(c.nice, floor)));
    }
  }
}
