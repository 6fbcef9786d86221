#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>
#include <spawnlink/StartError.h>

#include "BinFolder.h"
#include "ChildIo.h"
#include "HostDeathGuard.h"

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

// Our children (zombies included) but our own host-death guard, which comes to us as an orphan
// (we are a subreaper).
std::vector<pid_t> OtherChildren() {
  const pid_t own_guard = os::detail::HostDeathGuardPid();
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    const long ppid = std::strtol(line.c_str() + line.rfind(')') + 4, nullptr, 10);
    const pid_t pid = static_cast<pid_t>(std::strtol(entry.path().filename().c_str(), nullptr, 10));
    if (ppid == ::getpid() && pid != own_guard) found.push_back(pid);
  }
  return found;
}

// True when no child of ours exists, not even a zombie (our own guard aside).
bool NoChildren() {
  return OtherChildren().empty();
}

// A background `sleep` that the child starts and reports; orphans come to us, not to init, so
// the test can see how it ended and leaves no zombie. One still running at the end of the test is
// killed and reaped.
struct Grandchild {
  pid_t pid = -1;
  os::UniqueHandle pidfd;
  bool reaped = false;

  ~Grandchild() {
    if (!pidfd.valid() || reaped) return;
    ::syscall(SYS_pidfd_send_signal, static_cast<int>(pidfd.get()), SIGKILL, nullptr, 0);
    siginfo_t info{};
    ::waitid(static_cast<idtype_t>(3), static_cast<id_t>(pidfd.get()), &info, WEXITED);
  }
  void Take(const std::string& pid_line) {
    pid = std::stoi(pid_line);
    pidfd.reset(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_TRUE(pidfd.valid());
  }
  // Waits up to `timeout_ms` for it to end and reaps it; returns the signal that ended it, or 0.
  int EndSignal(int timeout_ms = 30000) {
    pollfd p{static_cast<int>(pidfd.get()), POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return 0;
    siginfo_t info{};
    // It may end while its parent still lives: it becomes ours once that parent has ended too.
    int rc;
    for (int waited = 0;; ++waited) {
      rc = ::waitid(static_cast<idtype_t>(3), static_cast<id_t>(pidfd.get()), &info, WEXITED);
      if (rc == 0 || errno != ECHILD || waited >= timeout_ms) break;
      ::usleep(1000);
    }
    if (rc != 0) return 0;
    reaped = true;
    return info.si_code == CLD_KILLED ? info.si_status : 0;
  }
  bool Running() {
    pollfd p{static_cast<int>(pidfd.get()), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }
};

std::string FirstLine(const Child& child) {
  return ReadUntil(child.output.parent.get(),
                   [](const std::string& text) { return text.find('\n') != text.npos; });
}

// A fresh folder under the temporary one, removed with what it holds.
class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/spawnlink-process-XXXXXX";
    if (::mkdtemp(name) != nullptr) {
      char* real = ::realpath(name, nullptr);
      path_ = real != nullptr ? real : name;
      std::free(real);
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class ProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
};

// What a start guarantees holds for both ways of starting: with the child dying with its host
// (our own fork and exec) and without (posix_spawn).
class ProcessStartTest : public ProcessTest, public ::testing::WithParamInterface<bool> {
 protected:
  os::StartInfo Info() const {
    os::StartInfo info;
    info.kill_on_host_exit = GetParam();
    return info;
  }
};

INSTANTIATE_TEST_SUITE_P(KillOnHostExit, ProcessStartTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "DiesWithHost" : "OutlivesHost";
                         });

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

TEST_P(ProcessStartTest, FailedStartLeavesNoChild) {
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
    std::error_code error = StartChild(c.line, child, Info());
    EXPECT_EQ(error, c.error) << c.line << ": " << error.message();
    EXPECT_EQ(child.process, nullptr);
    EXPECT_TRUE(NoChildren()) << c.line;
  }
}

TEST_P(ProcessStartTest, ChildGetsOnlyItsStreamsDefaultSignalsAndItsOwnSession) {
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
  std::error_code error = StartChild(BinPath("child-report"), child, Info());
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

TEST_P(ProcessStartTest, ArgumentsReachTheChildUnchanged) {
  const std::vector<std::string> arguments = {
      "", "two words", "$HOME", "*", "a'b", "\"q\"", "back\\slash", "\xE3\x81\x82\x83\x5C"};
  std::string line = "child-print-args";  // found beside this test program
  std::string expected;
  for (const std::string& argument : arguments) {
    line += " " + spawnlink::QuoteArgument(argument);
    expected += argument + "\r\n";
  }
  Child child;
  ASSERT_FALSE(StartChild(line, child, Info()));
  EXPECT_EQ(ReadAll(child.output.parent.get()), expected);
  EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(-1)), os::WaitResult::Ended);
  EXPECT_EQ(child.process->ExitCode(), 0u);
}

TEST_P(ProcessStartTest, TheChildRunsInItsWorkingFolderAndARelativeProgramIsTakenFromThere) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  ASSERT_EQ(::mkdir((folder.path() + "/sub").c_str(), 0755), 0);
  {
    std::ofstream script(folder.path() + "/sub/where");
    script << "#!/bin/sh\npwd -P\n";
  }
  ASSERT_EQ(::chmod((folder.path() + "/sub/where").c_str(), 0755), 0);
  for (const char* line : {"/bin/sh -c 'pwd -P'", "sub/where"}) {
    SCOPED_TRACE(line);
    os::StartInfo info = Info();
    info.working_directory = folder.path();
    Child child;
    ASSERT_FALSE(StartChild(line, child, info));
    EXPECT_EQ(ReadAll(child.output.parent.get()), folder.path() + "\n");
    EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(-1)), os::WaitResult::Ended);
    EXPECT_EQ(child.process->ExitCode(), 0u);
  }
}

TEST_P(ProcessStartTest, AWorkingFolderThatCannotBeEnteredFailsTheStartAndLeavesNoChild) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  { std::ofstream(folder.path() + "/file") << "x"; }
  ASSERT_EQ(::mkdir((folder.path() + "/locked").c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* program;
    std::errc error;
  };
  const Case cases[] = {
      {"not-there", "true", std::errc::no_such_file_or_directory},
      // The folder is what fails, not the program that is missing too.
      {"not-there", "spawnlink-no-such-program", std::errc::no_such_file_or_directory},
      {"file", "true", std::errc::not_a_directory},
      // Root may enter any folder.
      {"locked", "true", std::errc::permission_denied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.program);
    if (c.error == std::errc::permission_denied && ::geteuid() == 0) continue;
    const std::string working_directory = folder.path() + "/" + c.name;
    os::StartInfo info = Info();
    info.working_directory = working_directory;
    Child child;
    std::error_code error = StartChild(c.program, child, info);
    EXPECT_EQ(error, c.error) << error.message();
    EXPECT_TRUE(spawnlink::IsWorkingDirectoryError(error)) << error.category().name();
    EXPECT_EQ(child.process, nullptr);
    EXPECT_TRUE(NoChildren());
  }
}

// The host's own 0, 1 and 2, set aside while a test puts other descriptors there, then put back.
class HostStreamsSetAside {
 public:
  HostStreamsSetAside() {
    for (int fd = 0; fd < 3; ++fd) saved_[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  ~HostStreamsSetAside() {
    for (int fd = 0; fd < 3; ++fd) {
      if (saved_[fd] < 0) {
        ::close(fd);
        continue;
      }
      ::dup2(saved_[fd], fd);
      ::close(saved_[fd]);
    }
  }
  HostStreamsSetAside(const HostStreamsSetAside&) = delete;
  HostStreamsSetAside& operator=(const HostStreamsSetAside&) = delete;

 private:
  int saved_[3];
};

TEST_P(ProcessStartTest, EachStreamReachesItsNumberWhereverTheHostHoldsIt) {
  // What the host's 0, 1 and 2 hold during the start.
  enum class Slot { kOwn, kInput, kOutput };
  // A handle given for the child's 0, 1 or 2: one of the host's 0, 1, 2, or these.
  constexpr int kNone = -1;
  constexpr int kInputEnd = -2;  // the input pipe's end, above 2
  struct Case {
    const char* what;
    Slot host[3];
    int given[3];
    const char* expected;
  };
  const Case cases[] = {
      {"crossed: the input at 1, the output at 0",
       {Slot::kOutput, Slot::kInput, Slot::kOwn},
       {1, 0, 0},
       "in=hello\nerr\n"},
      {"each at its own number, close-on-exec",
       {Slot::kInput, Slot::kOutput, Slot::kOutput},
       {0, 1, 2},
       "in=hello\nerr\n"},
      {"the output at 0, the input above 2",
       {Slot::kOutput, Slot::kOwn, Slot::kOwn},
       {kInputEnd, 0, 0},
       "in=hello\nerr\n"},
      // (A host with 0 or 2 closed is not shown here: the started child's pidfd may take that
      // number, and putting the test's own stream back would replace it.)
      {"input and error not given",
       {Slot::kOwn, Slot::kOutput, Slot::kOwn},
       {kNone, 1, kNone},
       "in=\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::Pipe input, output;
    ASSERT_FALSE(os::CreatePipe(os::PipeDirection::ToChild, input));
    ASSERT_FALSE(os::CreatePipe(os::PipeDirection::FromChild, output));
    const std::string line = Shell("read x; echo \"in=$x\"; echo err >&2");
    os::StartInfo info = Info();
    info.command_line = line;
    os::NativeHandle* targets[3] = {&info.std_input, &info.std_output, &info.std_error};
    for (int target = 0; target < 3; ++target) {
      const int given = c.given[target];
      *targets[target] = given == kNone       ? os::kInvalidHandle
                         : given == kInputEnd ? input.child.get()
                                              : given;
    }
    std::unique_ptr<os::Process> process;
    std::error_code error;
    {
      HostStreamsSetAside aside;
      for (int fd = 0; fd < 3; ++fd) {
        if (c.host[fd] == Slot::kInput) ::dup3(static_cast<int>(input.child.get()), fd, O_CLOEXEC);
        if (c.host[fd] == Slot::kOutput) {
          ::dup3(static_cast<int>(output.child.get()), fd, O_CLOEXEC);
        }
      }
      error = os::Process::Start(info, process);
    }
    input.child.reset();
    output.child.reset();
    ASSERT_FALSE(error) << error.message();
    // (With no input given, nothing reads the pipe: writing there would raise SIGPIPE.)
    if (c.given[0] != kNone) {
      ASSERT_EQ(os::WriteSome(input.parent.get(), "hello\n", 6).bytes, 6u);
    }
    input.parent.reset();
    EXPECT_EQ(ReadAll(output.parent.get()), c.expected);
    EXPECT_EQ(process->Wait(std::chrono::milliseconds(-1)), os::WaitResult::Ended);
    EXPECT_EQ(process->ExitCode(), 0u);
  }
}

// Waits up to `timeout_ms` until no child of ours is left but zombies, and reaps those: what a
// killed host left to us (we are a subreaper), its host-death guard among them, which ends once
// it has killed what it guarded. (Our own guard, an orphan that came to us, is left alone.) False
// when one still runs then; it is killed and reaped.
bool ReapOrphans(int timeout_ms) {
  const pid_t own_guard = os::detail::HostDeathGuardPid();
  auto reap = [own_guard](int options) {
    for (pid_t pid : OtherChildren()) {
      if (pid != own_guard) ::waitpid(pid, nullptr, options);
    }
  };
  for (int waited = 0;; waited += 10) {
    reap(WNOHANG);
    if (OtherChildren().empty()) return true;
    if (waited >= timeout_ms) break;
    ::usleep(10000);
  }
  for (pid_t pid : OtherChildren()) ::kill(pid, SIGKILL);
  reap(0);
  return false;
}

TEST_F(ProcessTest, AChildAndItsGroupDieWithTheHostOnlyWhenAsked) {
  struct Case {
    const char* what;
    const char* host_argument;
    bool dies;
  };
  const Case cases[] = {
      {"kill_on_host_exit true", "", true},
      {"kill_on_host_exit false", " keep", false},
      // What the child starts is in its group and dies with it.
      {"the child's own child", " tree", true},
      // Only the host's end counts, not that of the thread that started the child.
      {"started from a thread that has ended", " thread", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Child host;
    ASSERT_FALSE(StartChild(BinPath("child-host") + c.host_argument, host));
    Grandchild grandchild;
    grandchild.Take(FirstLine(host));
    EXPECT_EQ(grandchild.EndSignal(200), 0) << "ended before its host";
    ASSERT_TRUE(grandchild.Running());
    // Killed as a host can be, with no chance to clean up. (The grandchild leads its own group,
    // so this reaches the host alone.)
    ASSERT_EQ(::kill(static_cast<pid_t>(host.process->Id()), SIGKILL), 0);
    EXPECT_EQ(host.process->Wait(std::chrono::milliseconds(-1)), os::WaitResult::Ended);
    EXPECT_EQ(host.process->ExitCode(), static_cast<std::uint32_t>(-SIGKILL));
    // The orphan comes to us (we are a subreaper), so its end is seen and reaped here.
    if (c.dies) {
      EXPECT_EQ(grandchild.EndSignal(2000), SIGKILL);
    } else {
      EXPECT_EQ(grandchild.EndSignal(300), 0) << "ended with its host";
      EXPECT_TRUE(grandchild.Running());
      ASSERT_EQ(::syscall(SYS_pidfd_send_signal, static_cast<int>(grandchild.pidfd.get()), SIGKILL,
                          nullptr, 0),
                0);
      EXPECT_EQ(grandchild.EndSignal(), SIGKILL);
    }
    EXPECT_TRUE(ReapOrphans(2000)) << "a process of the host's outlived it";
  }
}

// The host-death guard of `host`, found among the processes it holds a pidfd of; -1 when it has
// none living.
pid_t GuardOf(pid_t host) {
  const std::string folder = "/proc/" + std::to_string(host) + "/fdinfo";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    std::ifstream info(entry.path());
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("Pid:", 0) != 0) continue;
      const pid_t pid = static_cast<pid_t>(std::strtol(line.c_str() + 4, nullptr, 10));
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text;
      if (pid > 0 && std::getline(stat, text) &&
          text.find("(spawnlink-guard)") != std::string::npos && text[text.rfind(')') + 2] != 'Z') {
        return pid;
      }
    }
  }
  return -1;
}

TEST_F(ProcessTest, AKilledGuardIsReplacedAtOnceWithTheGroupsItGuarded) {
  Child host;
  ASSERT_FALSE(StartChild(BinPath("child-host") + " runs", host));
  const pid_t host_pid = static_cast<pid_t>(host.process->Id());
  std::istringstream pids(ReadUntil(host.output.parent.get(), [](const std::string& text) {
    return std::count(text.begin(), text.end(), '\n') >= 3;
  }));
  Grandchild runs[3];
  for (Grandchild& run : runs) {
    std::string line;
    ASSERT_TRUE(std::getline(pids, line));
    run.Take(line);
  }
  const pid_t first = GuardOf(host_pid);
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // No start follows: the host sees its guard's end by itself and makes another.
  pid_t second = -1;
  for (int waited = 0; waited < 5000 && (second < 0 || second == first); waited += 10) {
    ::usleep(10000);
    second = GuardOf(host_pid);
  }
  ASSERT_GT(second, 0) << "no guard after the first was killed";
  ASSERT_NE(second, first);
  ASSERT_EQ(::kill(host_pid, SIGKILL), 0);
  EXPECT_EQ(host.process->Wait(std::chrono::milliseconds(-1)), os::WaitResult::Ended);
  for (Grandchild& run : runs) EXPECT_EQ(run.EndSignal(2000), SIGKILL);
  EXPECT_TRUE(ReapOrphans(2000)) << "a process of the host's outlived it";
}

// The guard shares no memory with its host: a few pages, whatever the host holds.
TEST_F(ProcessTest, TheGuardIsSmallWhateverItsHostHolds) {
  Child host;
  ASSERT_FALSE(StartChild(BinPath("child-host") + " large", host));
  Grandchild child;
  child.Take(FirstLine(host));
  const pid_t guard = GuardOf(static_cast<pid_t>(host.process->Id()));
  ASSERT_GT(guard, 0);
  std::ifstream status("/proc/" + std::to_string(guard) + "/status");
  long resident_kib = -1;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) resident_kib = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  EXPECT_GE(resident_kib, 0);
  EXPECT_LT(resident_kib, 1024) << "the host holds 64 MiB";
  ASSERT_EQ(::kill(static_cast<pid_t>(host.process->Id()), SIGKILL), 0);
  EXPECT_EQ(host.process->Wait(std::chrono::milliseconds(-1)), os::WaitResult::Ended);
  EXPECT_EQ(child.EndSignal(2000), SIGKILL);
  EXPECT_TRUE(ReapOrphans(2000));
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
