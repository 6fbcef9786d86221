// Runs of real children on Windows: the command line and priority class as the child sees them,
// failed starts, and the whole tree of a stopped child.
#include <windows.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "BinFolder.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::BinPath;
using testing::RunRecorder;
using Events = std::vector<std::string>;

std::string InQuotes(const std::string& path) {
  std::string quoted(1, '"');
  quoted.append(path).push_back('"');
  return quoted;
}

// The value a "name=value" line of child-report gave, or "(missing)".
std::string Reported(const RunRecorder& run, const std::string& name) {
  for (std::size_t i = 0; i < run.out_sink.Count(); ++i) {
    const std::string& line = run.out_sink[i];
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  return "(missing)";
}

// True once the process `id` has ended (or is gone), within a deadline.
bool Ended(DWORD id) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return true;
  const bool ended = ::WaitForSingleObject(process, 20000) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

void EndProcess(DWORD id) {
  if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, id)) {
    ::TerminateProcess(process, 1);
    ::CloseHandle(process);
  }
}

TEST(RunWindows, TheCommandLineReachesTheChildAsOneStringUnchanged) {
  struct Case {
    std::string command_line;
    std::string option;
  };
  const Case cases[] = {
      {"child-report", ""},  // the child sees the separating space at the end
      {"child-report", "a  \"b c\"\\ d\\\\\" '$x'  "},
      {InQuotes(BinPath("child-report.exe")), "x"},
      {"child-report.exe", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_line + "|" + c.option);
    RunRecorder run;
    run.link.SetCommandLine(c.command_line);
    run.link.SetOption(c.option);
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_EQ(Reported(run, "line"), c.command_line + " " + c.option);
    EXPECT_EQ(run.exit_code, 0);
  }
}

TEST(RunWindows, ThePriorityClassReachesTheChild) {
  struct Case {
    TProcessPriority priority;
    const char* expected;
    const char* or_lowered_to;  // a system may refuse the real-time class without privilege
  };
  const Case cases[] = {
      {TProcessPriority::ppIdle, "40", "40"},
      {TProcessPriority::ppNormal, "20", "20"},
      {TProcessPriority::ppHigh, "80", "80"},
      {TProcessPriority::ppRealTime, "100", "80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    RunRecorder run;
    run.link.SetProcessPriority(c.priority);
    run.link.SetCommandLine("child-report");
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    const std::string priority = Reported(run, "priority");
    EXPECT_TRUE(priority == c.expected || priority == c.or_lowered_to) << priority;
  }
}

TEST(RunWindows, OnlyItsOwnPipeEndsAreInherited) {
  // An inheritable handle of the host (here a pipe end) must not reach the child.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  RunRecorder run;
  const std::string stray = "handle:" + std::to_string(reinterpret_cast<intptr_t>(write_end));
  run.Use("child-report", {stray});
  const bool started = run.link.Execute();
  const bool ended = started && run.RunUntilExit();
  ::CloseHandle(read_end);
  ::CloseHandle(write_end);
  ASSERT_TRUE(ended);
  EXPECT_EQ(Reported(run, stray), "none");
}

TEST(RunWindows, ProgramsThatCannotRunFailToStart) {
  const std::string not_a_program = BinPath("not-a-program.exe");
  std::ofstream(not_a_program) << "text, not a program\r\n";
  const std::string lines[] = {
      "",  // the command line is then one space
      "no-such-program-anywhere",
      "C:\\no\\such\\folder\\child-report.exe",
      InQuotes(not_a_program),
      std::string("child-report\0 hidden", 20),  // a NUL would cut the line short
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    RunRecorder run;
    run.link.SetCommandLine(line);
    EXPECT_FALSE(run.link.Execute());
    EXPECT_EQ(run.events, (Events{"execute", "error:2"}));
    EXPECT_FALSE(run.link.IsRunning());
  }
  ::DeleteFileA(not_a_program.c_str());
}

TEST(RunWindows, TerminateEndsTheChildsWholeTree) {
  RunRecorder run;
  run.Use("child-tree", {"wait"});
  ASSERT_TRUE(run.link.Execute());
  // The grandchild's id arrives first: only then is the child stopped.
  ASSERT_TRUE(run.RunUntil([&] { return run.out_sink.Count() == 1; }));
  const DWORD grandchild = std::stoul(run.out_sink[0]);
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events.back(), "exit:0");
  const bool gone = Ended(grandchild);
  if (!gone) EndProcess(grandchild);
  EXPECT_TRUE(gone);
}

TEST(RunWindows, AGrandchildHoldingThePipesDoesNotHoldTheRun) {
  RunRecorder run;
  run.Use("child-tree", {"exit"});
  ASSERT_TRUE(run.link.Execute());
  const bool ended = run.RunUntilExit(std::chrono::seconds(20));
  ASSERT_GE(run.out_sink.Count(), 1u);
  // The run's natural end leaves the grandchild alone; end it here.
  EndProcess(std::stoul(run.out_sink[0]));
  ASSERT_TRUE(ended);
  EXPECT_EQ(run.events.size(), 3u);
  EXPECT_EQ(run.events.back(), "exit:4");
}

}  // namespace
}  // namespace spawnlink
