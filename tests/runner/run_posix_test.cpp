// What only POSIX can show: what the child inherits, process groups, reaping, descriptors.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/StartError.h>

#include "OpenDescriptors.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::OpenDescriptorCount;
using testing::RunRecorder;
using Events = std::vector<std::string>;

// True once /proc no longer lists `pid` (reaped), within a deadline.
bool Gone(pid_t pid) {
  RunRecorder idle;
  return idle.RunUntil([pid] {
    struct stat st;
    return stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0;
  });
}

TEST(RunPosix, ChildGetsOnlyItsStreamsDefaultSignalsAndItsOwnSession) {
  // What the host has set up must not reach the child: an ignored signal, a blocked one, and an
  // extra descriptor without close-on-exec.
  struct sigaction ignore {
  }, old_int{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old_int);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
  const int stray = dup(2);

  RunRecorder run;
  run.link.SetCommandLine("child-report");
  const bool started = run.link.Execute();

  close(stray);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGINT, &old_int, nullptr);

  ASSERT_TRUE(started);
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events, (Events{"execute", "out:fds=0,1,2", "out:mask=empty",
                                "out:handlers=default", "out:leader=yes", "exit:0"}));
}

TEST(RunPosix, NoZombieAndNoDescriptorLeftAfterManyRuns) {
  ASSERT_TRUE(testing::StartHostWideHelpers());
  const int before = OpenDescriptorCount();
  {
    RunRecorder run;
    run.Use("child-script", {"out:x\\r\\n"});
    int after_first = 0;
    for (int i = 1; i <= 40; ++i) {
      ASSERT_TRUE(run.link.Execute());
      ASSERT_TRUE(run.RunUntil([&] { return run.exits == i; }));
      ASSERT_TRUE(Gone(static_cast<pid_t>(run.link.dwProcessID()))) << "run " << i;
      if (i == 1) after_first = OpenDescriptorCount();
    }
    // Runs do not add up: what the first run makes (its thread) the next ones reuse.
    EXPECT_EQ(OpenDescriptorCount(), after_first);
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// The nice values of this process's threads named `name`, from /proc.
std::vector<int> NiceOfThreadsNamed(const std::string& name) {
  std::vector<int> nice;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    if (thread_name != name) continue;
    std::ifstream stat_file(task.path() / "stat");
    std::string stat_line;
    std::getline(stat_file, stat_line);
    // The fields after the name in parentheses; the nice value is the 19th field of the line.
    std::istringstream fields(stat_line.substr(stat_line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19 && fields >> field; ++i) {
    }
    nice.push_back(std::stoi(field));
  }
  return nice;
}

TEST(RunPosix, EveryRunGoesOnOneThreadWithThePriorityOfItsStart) {
  // The engine's thread serves every run of its priority; a priority set between runs holds for
  // the next one, on the engine of that priority (the one of the last priority ends with its
  // last user). Only lowered here: raising it again needs a privilege the tests may not have.
  RunRecorder run;
  run.Use("child-script", {"out:x\r\n"});
  std::vector<std::vector<int>> seen;
  run.link.SetOnGetStdOut(
      [&](std::uint32_t, const String&) { seen.push_back(NiceOfThreadsNamed("spawnlink-io")); });
  const TThreadPriority priorities[] = {TThreadPriority::tpNormal, TThreadPriority::tpLower,
                                        TThreadPriority::tpLower, TThreadPriority::tpLowest};
  int runs = 0;
  for (const TThreadPriority priority : priorities) {
    run.link.SetThreadPriority(priority);
    ASSERT_TRUE(run.link.Execute());
    ++runs;
    ASSERT_TRUE(run.RunUntil([&] { return run.exits == runs; }));
  }
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{{0}, {5}, {5}, {10}}));
}

// Runs of one thread priority share one engine thread; another priority in use has its own.
TEST(RunPosix, RunsAtOncePerPriorityShareOneEngineThread) {
  RunRecorder runs[3];
  const TThreadPriority priorities[] = {TThreadPriority::tpNormal, TThreadPriority::tpLower,
                                        TThreadPriority::tpNormal};
  for (int i = 0; i < 3; ++i) {
    runs[i].Use("child-script", {"out:up\\r\\n", "hang"});
    runs[i].link.SetThreadPriority(priorities[i]);
    ASSERT_TRUE(runs[i].link.Execute());
  }
  for (RunRecorder& run : runs) ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:up"); }));
  std::vector<int> nice = NiceOfThreadsNamed("spawnlink-io");
  std::sort(nice.begin(), nice.end());
  EXPECT_EQ(nice, (std::vector<int>{0, 5}));
  for (RunRecorder& run : runs) run.link.Terminate();
  for (RunRecorder& run : runs) ASSERT_TRUE(run.RunUntilExit());
}

// Components that have run and now sit idle hold no thread of their own: the host keeps its
// threads at the main one and the one engine thread they share.
TEST(RunPosix, IdleComponentsThatHaveRunHoldNoThreads) {
  const auto threads = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
      ++count;
    }
    return count;
  };
  // One run first, kept: the engine thread (and whatever a sanitizer starts with the first
  // thread) is there before the count.
  RunRecorder first;
  first.Use("child-script", {"out:x\\r\\n"});
  ASSERT_TRUE(first.link.Execute());
  ASSERT_TRUE(first.RunUntilExit());
  const std::size_t before = threads();
  constexpr int kComponents = 200;
  std::vector<std::unique_ptr<RunRecorder>> runs;
  for (int i = 0; i < kComponents; ++i) {
    runs.push_back(std::make_unique<RunRecorder>());
    runs.back()->Use("child-script", {"out:x\\r\\n"});
    ASSERT_TRUE(runs.back()->link.Execute());
  }
  for (auto& run : runs) ASSERT_TRUE(run->RunUntilExit());
  EXPECT_EQ(NiceOfThreadsNamed("spawnlink-io").size(), 1u);
  EXPECT_EQ(threads(), before) << "threads with " << kComponents << " idle components";
}

TEST(RunPosix, TerminateEndsTheChildsWholeProcessGroup) {
  RunRecorder run;
  run.link.SetLineFeedChar(TLFChar::LF);
  run.link.SetCommandLine("sh");
  run.link.SetOption("-c 'sleep 600 & echo $!; wait'");
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.out_sink.Count() == 1; }));
  const pid_t grandchild = std::stoi(run.out_sink[0]);
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(Gone(grandchild));
}

TEST(RunPosix, AGrandchildHoldingThePipesDoesNotHoldTheRun) {
  RunRecorder run;
  run.link.SetLineFeedChar(TLFChar::LF);
  run.link.SetCommandLine("sh");
  run.link.SetOption("-c 'sleep 600 & echo $!; exit 4'");
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit(std::chrono::seconds(20)));
  ASSERT_EQ(run.events.size(), 3u);
  EXPECT_EQ(run.events.back(), "exit:4");
  ASSERT_EQ(run.out_sink.Count(), 1u);
  // The grandchild was left alone by the run's natural end; end it here.
  kill(std::stoi(run.out_sink[0]), SIGKILL);
}

TEST(RunPosix, SignalledChildReportsMinusTheSignal) {
  RunRecorder run;
  run.link.SetCommandLine("sh");
  run.link.SetOption("-c 'kill -TERM $$'");
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.exit_code, -SIGTERM);
}

// The error of a start of `line` that fails.
std::error_code Execute(const char* line) {
  RunRecorder run;
  run.link.SetCommandLine(line);
  EXPECT_FALSE(run.link.Execute());
  return run.link.LastError();
}

TEST(RunPosix, UnrunnableCommandLinesFailToStartAndSayWhy) {
  // The line's own errors, or the system's: a file that is not a program gives "Permission
  // denied", or "Exec format error" for root, whom the permission bits do not stop.
  struct Case {
    const char* line;
    std::vector<std::error_condition> errors;
  };
  const auto start = [](StartError e) {
    return std::error_condition(static_cast<int>(e), StartErrorCategory());
  };
  const std::error_condition not_found = std::errc::no_such_file_or_directory;
  const Case cases[] = {
      {"'unbalanced", {start(StartError::kUnbalancedQuote)}},
      {"\"open", {start(StartError::kUnbalancedQuote)}},
      {"", {start(StartError::kEmptyCommandLine)}},
      {"/etc/hostname", {std::errc::permission_denied, std::errc::executable_format_error}},
      {"/no/such/program", {not_found}},
      {"no-such-program-anywhere", {not_found}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RunRecorder run;
    run.link.SetCommandLine(c.line);
    std::error_code in_handler;
    run.link.SetOnError([&](TSpawnlink& director, TProcessError code) {
      in_handler = director.LastError();
      run.events.push_back("error:" + std::to_string(code));
    });
    EXPECT_FALSE(run.link.Execute());
    EXPECT_EQ(run.events, (Events{"execute", "error:2"}));
    const std::error_code error = run.link.LastError();
    EXPECT_TRUE(std::any_of(c.errors.begin(), c.errors.end(),
                            [&](const std::error_condition& want) { return error == want; }))
        << error.message();
    EXPECT_EQ(in_handler, error);
  }
  // The line's own errors say what is wrong with it.
  EXPECT_EQ(Execute("'unbalanced").message(), "unbalanced quote");
}

TEST(RunPosix, ArgumentsAreNeverExpanded) {
  RunRecorder run;
  run.link.SetCommandLine("child-script");
  run.link.SetOption("'out:$HOME *\\r\\n' \"out:$(echo no)\\r\\n\"");
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events, (Events{"execute", "out:$HOME *", "out:$(echo no)", "exit:0"}));
}

}  // namespace
}  // namespace spawnlink

namespace spawnlink {
namespace {

TEST(RunPosix, TerminateRightAfterExecuteStillEndsTheChild) {
  // The worker may not have begun its loop yet; the child must not outlive the run either way.
  for (int round = 0; round < 20; ++round) {
    testing::RunRecorder run;
    run.Use("child-script", {"hang"});
    ASSERT_TRUE(run.link.Execute());
    const auto pid = static_cast<pid_t>(run.link.dwProcessID());
    run.link.Terminate();
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(Gone(pid));
  }
}

TEST(RunPosix, ANulInTheArgumentsFailsTheStart) {
  RunRecorder run;
  run.link.SetCommandLine(testing::Child("child-print-args", {}).program);
  run.link.SetOption(std::string("cut\0here", 8));
  EXPECT_FALSE(run.link.Execute());
  EXPECT_EQ(run.events, (Events{"execute", "error:2"}));
  EXPECT_EQ(run.link.LastError(), StartError::kNulInCommandLine);
}

TEST(RunPosix, AHostThatIgnoresChildSignalsGetsAnUnknownStatus) {
  // The system then discards the child's status; the run says so rather than invent one.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &old);
  RunRecorder run;
  run.Use("child-script", {"out:ready\\r\\n", "sleep:50", "exit:3"});
  const bool started = run.link.Execute();
  const bool ended = started && run.RunUntilExit();
  sigaction(SIGCHLD, &old, nullptr);
  ASSERT_TRUE(ended);
  EXPECT_EQ(run.exit_code, UnknownExitCode);
  EXPECT_TRUE(run.HasEvent("out:ready"));
}

TEST(RunPosix, ADescriptorLimitLoweredDuringARunDoesNotDisturbIt) {
  // The engine waits on descriptors it already holds: a limit below them stops nothing.
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' checks open descriptors of their own while the limit is low (to probe memory
  // they look at), and then report what they could not look at.
  GTEST_SKIP() << "needs descriptors that the sanitizers take under the lowered limit";
#endif
  RunRecorder run;
  run.Use("child-script", {"out:ready\\r\\n", "sleep:200", "out:later\\r\\n", "hang"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const bool later =
      run.RunUntil([&] { return run.HasEvent("out:later"); }, std::chrono::seconds(10));
  run.link.Terminate();
  const bool ended = run.RunUntilExit(std::chrono::seconds(10));
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_TRUE(later);
  ASSERT_TRUE(ended);
  EXPECT_EQ(run.events, (Events{"execute", "out:ready", "out:later", "terminate", "exit:0"}));
}

}  // namespace
}  // namespace spawnlink