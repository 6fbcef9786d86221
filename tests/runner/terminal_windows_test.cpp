// Terminal mode on Windows: runs whose standard input and output are a pseudo-console.
//
// What a system gives decides what can be checked, so a first run finds out which of three cases
// holds, and every test reports it:
//   connected    the child's standard input and output are the console (Windows 10 1809 on)
//   unconnected  the console exists, but the system gives the child no standard handles onto it
//                (Wine 8): the child then reaches the console through CONIN$ and CONOUT$, which
//                still carries everything the run does with the console
//   unavailable  no pseudo-console: a start in terminal mode fails as documented
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/StartError.h>

#include "ChildWait.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;
using namespace std::chrono_literals;

enum class Case { kConnected, kUnconnected, kUnavailable };

// The text a console shows, without its control sequences (CSI, OSC and two-byte escapes).
std::string Visible(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      shown += text[i];
      continue;
    }
    if (i + 1 >= text.size()) break;
    const char kind = text[++i];
    if (kind == '[') {  // parameters, then one final byte in @..~
      while (i + 1 < text.size() && !(text[i + 1] >= '@' && text[i + 1] <= '~')) ++i;
      ++i;
    } else if (kind == ']') {  // up to BEL or ESC backslash
      while (i + 1 < text.size() && text[i + 1] != '\a' && text[i + 1] != '\x1b') ++i;
      ++i;
      if (i < text.size() && text[i] == '\x1b') ++i;
    }
  }
  return shown;
}

// The lines the console showed, control sequences removed, empty ones left out.
std::vector<std::string> ShownLines(const RunRecorder& run) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < run.out_sink.Count(); ++i) {
    std::string line = Visible(run.out_sink[i]);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool Shows(const RunRecorder& run, const std::string& line) {
  for (const std::string& shown : ShownLines(run)) {
    if (shown == line) return true;
  }
  return false;
}

// Starts child-script in terminal mode with `actions`; in the unconnected case the child first
// turns to the console itself.
void UseScript(RunRecorder& run, Case system, std::initializer_list<std::string> actions) {
  std::vector<std::string> all;
  if (system == Case::kUnconnected) all.push_back("console");
  all.insert(all.end(), actions.begin(), actions.end());
  std::string option;
  for (const std::string& action : all) {
    if (!option.empty()) option += ' ';
    option += "\"" + action + "\"";
  }
  run.link.SetCommandLine("child-script");
  run.link.SetOption(option);
  run.link.SetTerminal(true);
}

struct Probe {
  Case system = Case::kUnavailable;
  std::string kinds;  // what the child's standard handles were
};

Probe FindCase() {
  Probe probe;
  RunRecorder run;
  run.Use("child-script", {"std-kinds"});
  run.link.SetTerminal(true);
  if (!run.link.Execute()) {
    EXPECT_EQ(run.events,
              (std::vector<std::string>{"execute", "error:" + std::to_string(peCreateProcess)}));
    EXPECT_EQ(run.link.LastError(), StartError::kTerminalUnavailable);
    return probe;
  }
  EXPECT_TRUE(run.RunUntilExit());
  probe.kinds = run.err_sink.Count() > 0 ? run.err_sink[0] : "(nothing)";
  probe.system =
      probe.kinds == "in=console out=console err=pipe" ? Case::kConnected : Case::kUnconnected;
  return probe;
}

// The case of this system, found once and reported by every test.
Case SystemCase() {
  static const Probe probe = FindCase();
  const char* name = probe.system == Case::kConnected     ? "connected"
                     : probe.system == Case::kUnconnected ? "unconnected"
                                                          : "unavailable";
  std::printf("[ terminal ] case: %s (child's standard handles: %s)\n", name,
              probe.kinds.empty() ? "-" : probe.kinds.c_str());
  ::testing::Test::RecordProperty("terminal_case", name);
  if (probe.system == Case::kUnconnected) {
    // The one thing this case is known by: the console exists, its handles are not given.
    EXPECT_EQ(probe.kinds, "in=none out=none err=pipe");
  }
  return probe.system;
}

// Checks the documented failure of a start in terminal mode.
void ExpectUnavailable() {
  RunRecorder run;
  run.Use("child-script", {"out:x"});
  run.link.SetTerminal(true);
  EXPECT_FALSE(run.link.Execute());
  EXPECT_EQ(run.events,
            (std::vector<std::string>{"execute", "error:" + std::to_string(peCreateProcess)}));
  EXPECT_EQ(run.link.LastError(), StartError::kTerminalUnavailable);
  EXPECT_FALSE(run.link.IsRunning());
}

// The processes this one started that still run (console hosts included).
std::vector<std::string> OwnChildren() {
  std::vector<std::string> names;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more;
       more = ::Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID == ::GetCurrentProcessId()) names.push_back(entry.szExeFile);
  }
  ::CloseHandle(snapshot);
  return names;
}

// Waits, up to a deadline, until this process has no running children.
std::vector<std::string> ChildrenLeft() {
  std::vector<std::string> left = OwnChildren();
  for (int i = 0; i < 200 && !left.empty(); ++i) {
    ::Sleep(50);
    left = OwnChildren();
  }
  return left;
}

TEST(TerminalWindows, ARunDeliversTheChildsLinesAndExitCode) {
  const Case system = SystemCase();
  if (system == Case::kUnavailable) return ExpectUnavailable();
  RunRecorder run;
  UseScript(run, system, {"out:one\\r\\n", "out:two\\r\\n", "exit:5"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(ShownLines(run), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(run.events.back(), "exit:5");
}

TEST(TerminalWindows, CloseInputSendsTheConsolesEndOfInputAsALineOfItsOwn) {
  const Case system = SystemCase();
  if (system == Case::kUnavailable) return ExpectUnavailable();
  struct Step {
    const char* text;
    bool whole_line;  // SendLine, else SendText
    const char* echoed;
  };
  const Step steps[] = {
      {"abc", true, "[abc\\r]"},
      {"unfinished", false, "[unfinished\\r]"},  // an Enter hands it over first
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    RunRecorder run;
    UseScript(run, system, {"echo"});
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(step.whole_line ? run.link.SendLine(step.text) : run.link.SendText(step.text));
    ASSERT_TRUE(run.link.CloseInput());
    ASSERT_TRUE(run.RunUntil([&] { return Shows(run, step.echoed); }));
    if (system == Case::kConnected) {
      // Ctrl+Z at the start of a line is the end of a console's input: the child ends.
      ASSERT_TRUE(run.RunUntilExit());
      EXPECT_EQ(run.exit_code, 0);
    } else {
      // Wine hands the line over as it is: the child reads Ctrl+Z and Enter, and goes on.
      EXPECT_TRUE(run.RunUntil([&] { return Shows(run, "[\x1a\\r]"); }));
      run.link.Terminate();
      ASSERT_TRUE(run.RunUntilExit());
    }
    EXPECT_FALSE(run.link.IsRunning());
  }
}

TEST(TerminalWindows, OneMebibyteWrittenJustBeforeTheExitArrivesWhole) {
  const Case system = SystemCase();
  if (system == Case::kUnavailable) return ExpectUnavailable();
  constexpr int kLines = 16384;  // 62 bytes and CR LF each: 1 MiB
  RunRecorder run;
  UseScript(run, system, {"flood:16384:62", "exit:7"});
  run.link.SetTerminalSize(120, 30);
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit(120s));
  const std::string line(62, 'x');
  int whole = 0;
  std::vector<std::string> others;
  for (const std::string& shown : ShownLines(run)) {
    if (shown == line) {
      ++whole;
    } else if (others.size() < 5) {
      others.push_back(shown);
    }
  }
  EXPECT_EQ(whole, kLines);
  EXPECT_TRUE(others.empty()) << others.front();
  EXPECT_EQ(run.exit_code, 7);
}

TEST(TerminalWindows, StandardErrorStaysAPipeOfItsOwn) {
  const Case system = SystemCase();
  if (system == Case::kUnavailable) return ExpectUnavailable();
  RunRecorder run;
  UseScript(run, system, {"out:shown\\r\\n", "err:apart\\r\\n", "std-kinds"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(ShownLines(run), (std::vector<std::string>{"shown"}));
  ASSERT_EQ(run.err_sink.Count(), 2u);
  EXPECT_EQ(run.err_sink[0], "apart");
  EXPECT_EQ(run.err_sink[1].substr(run.err_sink[1].find("err=")), "err=pipe");
}

TEST(TerminalWindows, MergedStandardErrorGoesToTheConsole) {
  const Case system = SystemCase();
  if (system == Case::kUnavailable) return ExpectUnavailable();
  RunRecorder run;
  UseScript(run, system, {"err:merged\\r\\n", "std-kinds"});
  run.link.SetMergeErrOut(true);
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.err_sink.Count(), 0u);
  if (system == Case::kConnected) {
    EXPECT_TRUE(Shows(run, "merged"));
    EXPECT_TRUE(Shows(run, "in=console out=console err=console"));
  } else {
    // Wine gives the child no standard error at all then: nothing of it arrives.
    EXPECT_FALSE(Shows(run, "merged"));
  }
}

TEST(TerminalWindows, TerminateStopsAChildThatIgnoresItsInput) {
  const Case system = SystemCase();
  if (system == Case::kUnavailable) return ExpectUnavailable();
  RunRecorder run;
  UseScript(run, system, {"out:ready\\r\\n", "hang"});
  ASSERT_TRUE(run.link.Execute());
  // Stopped only once it has shown a line (a child killed at its very start can leave Wine's
  // console helper behind).
  ASSERT_TRUE(run.RunUntil([&] { return Shows(run, "ready"); }));
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events.back(), "exit:0");
  EXPECT_TRUE(run.HasEvent("terminate"));
  EXPECT_EQ(ChildrenLeft(), std::vector<std::string>{});
}

TEST(TerminalWindows, ManyRunsLeaveNoHandleAndNoConsoleHostBehind) {
  const Case system = SystemCase();
  if (system == Case::kUnavailable) return ExpectUnavailable();
  auto one_run = [&] {
    RunRecorder run;
    UseScript(run, system, {"out:line\\r\\n"});
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_TRUE(Shows(run, "line"));
  };
  one_run();  // the first run sets up what stays for the process's life
  ASSERT_EQ(ChildrenLeft(), std::vector<std::string>{});
  DWORD before = 0;
  ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &before));
  for (int i = 0; i < 20; ++i) one_run();
  EXPECT_EQ(ChildrenLeft(), std::vector<std::string>{});
  DWORD after = 0;
  ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &after));
  EXPECT_LE(after, before + 2) << "handles before " << before << ", after " << after;
}

TEST(TerminalWindows, ResizeDuringARunIsAccepted) {
  const Case system = SystemCase();
  if (system == Case::kUnavailable) return ExpectUnavailable();
  RunRecorder run;
  UseScript(run, system, {"echo"});
  ASSERT_TRUE(run.link.Execute());
  run.link.SetTerminalSize(100, 40);
  ASSERT_TRUE(run.link.SendLine("after"));
  ASSERT_TRUE(run.RunUntil([&] { return Shows(run, "[after\\r]"); }));
  EXPECT_EQ(run.link.TerminalColumns(), 100);
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
}

// The console's output is waited for as any pipe is, never peeked on a timer: a child that shows
// nothing for a while wakes nobody, and what it shows next still arrives.
TEST(TerminalWindows, ASilentChildWakesNobody) {
  const Case system = SystemCase();
  if (system == Case::kUnavailable) return ExpectUnavailable();
  RunRecorder run;
  UseScript(run, system, {"out:ready\\r\\n", "sleep:3000", "out:done\\r\\n"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return Shows(run, "ready"); }));
  // What the console still draws after the line settles first; then 2 s of silence are counted.
  ASSERT_FALSE(run.RunUntil([] { return false; }, 300ms));
  const std::uint64_t before = os::ChildWaitRounds();
  ASSERT_FALSE(run.RunUntil([] { return false; }, 2s));
  const std::uint64_t wakes = os::ChildWaitRounds() - before;
  EXPECT_LE(wakes, 2u) << "the run woke " << wakes << " times in 2 s of silence";
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_TRUE(Shows(run, "done"));
}

}  // namespace
}  // namespace spawnlink
