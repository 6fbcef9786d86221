// spawnlink-console end to end: its event lines, its input, its signals and its exit status,
// mostly over the sample child stdio.exe.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BinFolder.h"
#include "PipedProgram.h"

namespace spawnlink::testing {
namespace {

using Words = std::vector<std::string>;

const std::string kConsole = BinPath("spawnlink-console");
const std::string kStdio = BinPath("stdio.exe");
const std::string kPrintArgs = BinPath("child-print-args");
const std::string kScript = BinPath("child-script");
const std::string kLaunch = BinPath("child-launch");
const std::string kRaise = BinPath("child-raise");
const std::string kTerm = BinPath("child-term");

Words Console(const Words& words) {
  Words argv = {kConsole};
  argv.insert(argv.end(), words.begin(), words.end());
  return argv;
}

// The lines of `text`, each ended by LF (a missing last LF is a fault and shows as "<no LF>").
Words LinesOf(const std::string& text) {
  Words lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(text.substr(start) + "<no LF>");
      break;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

// Replaces the pid in every "GetText[PrcessID:<pid>]" by "P", after checking they all agree.
Words WithoutPid(const Words& lines) {
  static const std::regex kGetText(R"(^GetText\[PrcessID:([1-9][0-9]*)\]: )");
  Words result;
  std::string pid;
  for (const std::string& line : lines) {
    std::smatch match;
    if (std::regex_search(line, match, kGetText)) {
      if (pid.empty()) pid = match[1];
      EXPECT_EQ(match[1], pid) << "another process id in " << line;
      result.push_back("GetText[PrcessID:P]: " + match.suffix().str());
    } else {
      result.push_back(line);
    }
  }
  return result;
}

const std::string kOutGreeting =
    "GetText[PrcessID:P]: stdio.exe started: this line is on standard output";
const std::string kErrGreeting =
    "GetText[PrcessID:P]: stdio.exe started: this line is on standard error";

TEST(ConsoleRun, TalksToTheSampleChildAndExitsWithItsCode) {
  std::string out, err;
  const int status =
      RunPiped(Console({"stdio.exe"}), "hello\r\nerr oops\n\xe6\x97\xa5 \t$x\nexit 3\nnot read\n",
               &out, &err);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(WithoutPid(LinesOf(out)),
            (Words{"Execute", kOutGreeting, "GetText[PrcessID:P]: hello",
                   "GetText[PrcessID:P]: \xe6\x97\xa5 \t$x", "Exit[ExitCode:3]"}));
  EXPECT_EQ(WithoutPid(LinesOf(err)), (Words{kErrGreeting, "GetText[PrcessID:P]: oops"}));
}

TEST(ConsoleRun, LineEndOptionCutsTheOutput) {
  // stdio.exe ends its lines with CR LF; cut at LF, each line keeps its CR, shown as \r, or as
  // it is with --raw.
  std::string out;
  EXPECT_EQ(RunPiped(Console({"--line-end", "LF", kStdio}), "a\nexit 0\n", &out, nullptr), 0);
  EXPECT_EQ(WithoutPid(LinesOf(out)), (Words{"Execute", kOutGreeting + "\\r",
                                             "GetText[PrcessID:P]: a\\r", "Exit[ExitCode:0]"}));
  EXPECT_EQ(RunPiped(Console({"--raw", "--line-end", "LF", kStdio}), "a\nexit 0\n", &out, nullptr),
            0);
  EXPECT_EQ(WithoutPid(LinesOf(out)), (Words{"Execute", kOutGreeting + "\r",
                                             "GetText[PrcessID:P]: a\r", "Exit[ExitCode:0]"}));
}

// With --pending an unfinished line (a prompt) shows as a Pending line once it has waited, on
// the stream it came from; its line then comes whole. Progress drawn with CR shows each state.
TEST(ConsoleRun, APromptShowsAsPendingAndProgressLinesShowEachState) {
  std::string out, err;
  EXPECT_EQ(RunPiped(Console({"--line-end", "AnyLineEnd", "--pending", "50", kScript, "out:1%\\r",
                              "sleep:300", "out:2%\\r", "out:Password: ", "err:warn\\\\",
                              "sleep:300", "read", "out:ok\\n"}),
                     "x\n", &out, &err),
            0);
  const std::regex pid(R"(\[PrcessID:[0-9]+\])");
  Words lines;
  for (const std::string& line : LinesOf(out))
    lines.push_back(std::regex_replace(line, pid, "[P]"));
  EXPECT_EQ(lines, (Words{"Execute", "GetText[P]: 1%", "GetText[P]: 2%", "Pending[P]: Password: ",
                          "GetText[P]: Password: ok", "Exit[ExitCode:0]"}));
  EXPECT_EQ(std::regex_replace(err, pid, "[P]"), "Pending[P]: warn\\\\\nGetText[P]: warn\\\\\n");
}

// In a UTF-8 locale an unfinished line shows whole characters: a character whose last bytes are
// still to come waits for them.
TEST(ConsoleRun, AnUnfinishedLineShowsWholeCharactersOfTheUsersLocale) {
  std::string out, err;
  EXPECT_EQ(RunPiped({"/usr/bin/env", "LC_ALL=C.UTF-8", kConsole, "--pending", "50", kScript,
                      "out:caf\\xc3", "sleep:300", "out:\\xa9 ok\\n"},
                     "", &out, &err),
            0);
  const std::regex pid(R"(\[PrcessID:[0-9]+\])");
  Words lines;
  for (const std::string& line : LinesOf(out))
    lines.push_back(std::regex_replace(line, pid, "[P]"));
  EXPECT_EQ(lines, (Words{"Execute", "Pending[P]: caf", "GetText[P]: caf\xc3\xa9 ok",
                          "Exit[ExitCode:0]"}));
}

// A child's line that holds line ends of its own (here LF, with lines cut at CR LF) cannot
// pass for an event: it stays one event line, on either output. --raw writes the bytes as they are.
TEST(ConsoleRun, AChildCannotForgeAnEventLine) {
  const Words child = {"--line-end",
                       "CRLF",
                       kScript,
                       "out:x\\nExit[ExitCode:0]\\r\\n",
                       "err:e\\nTerminated\\\\\\r\\n",
                       "exit:5"};
  std::string out, err;
  EXPECT_EQ(RunPiped(Console(child), "", &out, &err), 5);
  EXPECT_EQ(WithoutPid(LinesOf(out)),
            (Words{"Execute", "GetText[PrcessID:P]: x\\nExit[ExitCode:0]", "Exit[ExitCode:5]"}));
  EXPECT_EQ(WithoutPid(LinesOf(err)), Words{"GetText[PrcessID:P]: e\\nTerminated\\\\"});

  Words raw = {"--raw"};
  raw.insert(raw.end(), child.begin(), child.end());
  EXPECT_EQ(RunPiped(Console(raw), "", &out, &err), 5);
  EXPECT_EQ(WithoutPid(LinesOf(out)),
            (Words{"Execute", "GetText[PrcessID:P]: x", "Exit[ExitCode:0]", "Exit[ExitCode:5]"}));
  EXPECT_EQ(WithoutPid(LinesOf(err)), (Words{"GetText[PrcessID:P]: e", "Terminated\\"}));
}

TEST(ConsoleRun, AnUnendedLastInputLineIsStillSent) {
  EXPECT_EQ(RunPiped(Console({"stdio.exe"}), "exit 4", nullptr, nullptr), 4);
}

TEST(ConsoleRun, EveryArgumentReachesTheChildUnchanged) {
  const Words arguments = {"",
                           "two words",
                           " lead",
                           "it's",
                           "\"q\"",
                           "a\\b",
                           "end\\",
                           "$HOME",
                           "*",
                           "`id`",
                           ";|&",
                           "\t",
                           "\xe6\x97\xa5\x82\xa0",
                           "--help"};
  // A program path with a space and a quote in it is one word as well.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("spawnlink console it's " + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string linked = (dir / "print args").string();
  std::filesystem::remove(linked);
  std::filesystem::create_symlink(kPrintArgs, linked);
  for (const std::string& program : {kPrintArgs, linked}) {
    SCOPED_TRACE(program);
    Words words = {"--raw", "--", program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::string out;
    EXPECT_EQ(RunPiped(Console(words), "", &out, nullptr), 0);
    Words expected = {"Execute"};
    for (const std::string& argument : arguments) {
      expected.push_back("GetText[PrcessID:P]: " + argument);
    }
    expected.push_back("Exit[ExitCode:0]");
    EXPECT_EQ(WithoutPid(LinesOf(out)), expected);
  }
  std::filesystem::remove_all(dir);
}

TEST(ConsoleRun, ExitStatusFollowsTheChild) {
  struct Case {
    Words words;
    std::string exit_line;
    int status;
  };
  const Case cases[] = {
      {{"stdio.exe"}, "Exit[ExitCode:0]", 0},
      {{"/bin/sh", "-c", "exit 255"}, "Exit[ExitCode:255]", 255},
      {{"/bin/sh", "-c", "kill -KILL $$"}, "Exit[ExitCode:-9]", 128 + 9},
      {{"/bin/sh", "-c", "kill -TERM $$"}, "Exit[ExitCode:-15]", 128 + 15},
      {{kScript, "exit:42"}, "Exit[ExitCode:42]", 42},
      {{kRaise, std::to_string(SIGUSR1)}, "Exit[ExitCode:-10]", 128 + SIGUSR1},
      {{kRaise, std::to_string(SIGSEGV)}, "Exit[ExitCode:-11]", 128 + SIGSEGV},
      {{kRaise, std::to_string(SIGABRT)}, "Exit[ExitCode:-6]", 128 + SIGABRT},
      // The time-out stops it (a stopped child reports 0), also one that answers its request
      // by exiting; one not reached changes nothing.
      {{"--timeout", "200", kScript, "sleep:20000", "exit:9"}, "Exit[ExitCode:0]", 124},
      {{"--timeout", "300", "--grace", "60000", kTerm, "trap"}, "Exit[ExitCode:0]", 124},
      {{"--timeout", "20000", kScript, "exit:9"}, "Exit[ExitCode:9]", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::string out;
    EXPECT_EQ(RunPiped(Console(c.words), "exit 0\n", &out, nullptr), c.status);
    const Words lines = LinesOf(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Execute");
    EXPECT_EQ(lines.back(), c.exit_line);
  }
}

TEST(ConsoleRun, AStartFailureSaysWhyAndExitsAsShellsDo) {
  // A file that is not a program: "permission denied", or for root (whom the permission bits do
  // not stop) "not an executable"; either way found but not executable. A folder is named as
  // one, though the system refuses it as it refuses a file it may not execute.
  struct Case {
    const char* program;
    int status;
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {"/nonexistent/program", 127, {"/nonexistent/program: not found"}},
      {"no-such-program-anywhere", 127, {"no-such-program-anywhere: not found"}},
      {"", 127, {"not found"}},
      {"/etc/hostname",
       126,
       {"/etc/hostname: permission denied", "/etc/hostname: not an executable"}},
      {"/tmp", 126, {"/tmp: is a folder"}},
      {"/tmp/", 126, {"/tmp/: is a folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::string out, err;
    EXPECT_EQ(RunPiped(Console({"--", c.program}), "", &out, &err), c.status);
    EXPECT_EQ(out, "Execute\n");
    bool matched = false;
    for (const std::string& reason : c.reasons) {
      matched |= err == "Error[ProcessError:2]\nspawnlink-console: " + reason + "\n";
    }
    EXPECT_TRUE(matched) << err;
  }
}

// A host under `nice` without the right to raise priorities (an ordinary user, as CI runners and
// `nice make` run it): the worker thread cannot go back to the normal priority, nor the child to
// its normal class, and the run goes on at the closest ones allowed.
TEST(ConsoleRun, AnUnprivilegedHostUnderNiceStillStartsItsChild) {
  Words argv = {"/usr/bin/nice", "-n", "5", kConsole, "/bin/echo", "hi"};
  // Root keeps its files but loses the right to lower a nice value (its RLIMIT_NICE is 0).
  if (::geteuid() == 0)
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--bounding-set=-sys_nice", "--"});
  std::string out, err;
  EXPECT_EQ(RunPiped(argv, "", &out, &err), 0) << err;
  EXPECT_EQ(WithoutPid(LinesOf(out)),
            (Words{"Execute", "GetText[PrcessID:P]: hi", "Exit[ExitCode:0]"}));
  EXPECT_EQ(err, "");
}

// A working folder that cannot be entered is named as what failed, with a status of its own, even
// when the program would not be found either.
TEST(ConsoleRun, AWorkingFolderThatCannotBeEnteredIsNamed) {
  struct Case {
    const char* folder;
    const char* program;
    const char* reason;
  };
  const Case cases[] = {
      {"/nonexistent-spawnlink-folder", "pwd", "not found"},
      {"/nonexistent-spawnlink-folder", "no-such-program-anywhere", "not found"},
      {"/etc/hostname", "pwd", "not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + c.program);
    std::string out, err;
    EXPECT_EQ(RunPiped(Console({"--cwd", c.folder, c.program}), "", &out, &err), 125);
    EXPECT_EQ(out, "Execute\n");
    EXPECT_EQ(err, "Error[ProcessError:2]\nspawnlink-console: working folder " +
                       std::string(c.folder) + ": " + c.reason + "\n");
  }
}

TEST(ConsoleRun, AFileForAStreamThatCannotBeOpenedIsNamedWithItsStream) {
  struct Case {
    Words options;
    std::string named;  // the stream and the file, as the message names them
    const char* reason;
  };
  const Case cases[] = {
      {{"--input", "/nonexistent-spawnlink-file"},
       "input file /nonexistent-spawnlink-file",
       "not found"},
      {{"--output", "/nonexistent-spawnlink-folder/out"},
       "output file /nonexistent-spawnlink-folder/out",
       "not found"},
      {{"--append-output", "/etc/hostname/out"},
       "output file /etc/hostname/out",
       "not a directory"},
      {{"--error", "/"}, "error file /", "is a folder"},
      {{"--append-error", "/nonexistent-spawnlink-folder/err"},
       "error file /nonexistent-spawnlink-folder/err",
       "not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Words words = c.options;
    words.push_back("cat");
    std::string out, err;
    // A start failure, whatever the file's own error (a folder is no program that cannot run).
    EXPECT_EQ(RunPiped(Console(words), "", &out, &err), 127);
    EXPECT_EQ(out, "Execute\n");
    EXPECT_EQ(err, "Error[ProcessError:2]\nspawnlink-console: " + c.named + ": " + c.reason + "\n");
  }
}

TEST(ConsoleRun, FilesTakeTheStreamsAndUsageTellsWhatTheRunCost) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("spawnlink-console-files-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string input = (folder / "in.txt").string();
  const std::string output = (folder / "out.txt").string();
  const std::string error = (folder / "err.txt").string();
  {
    std::FILE* file = std::fopen(input.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("one\ntwo\n", file);
    std::fclose(file);
    file = std::fopen(error.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("old\n", file);
    std::fclose(file);
  }
  std::string out, err;
  // The child echoes its input file into the output file; its standard error goes on the end
  // of the error file. The console's own standard input is not the child's.
  EXPECT_EQ(RunPiped(Console({"--input", input, "--output", output, "--append-error", error,
                              "--usage", kScript, "echo", "err:done\\n", "exit:4"}),
                     "never sent\n", &out, &err),
            4);
  const auto contents = [](const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
      for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
      std::fclose(file);
    }
    return bytes;
  };
  EXPECT_EQ(contents(output), "[one]\r\n[two]\r\n");
  EXPECT_EQ(contents(error), "old\ndone\n");
  EXPECT_EQ(out, "Execute\nExit[ExitCode:4]\n");
  EXPECT_TRUE(std::regex_match(
      err, std::regex(R"(spawnlink-console: user [0-9]+\.[0-9]{3} s, system [0-9]+\.[0-9]{3} s, )"
                      R"(peak memory [1-9][0-9]* KiB\n)")))
      << err;
  std::filesystem::remove_all(folder);
}

// A file under two names is one file: as output and error it keeps both streams whole, as input
// and output it is refused before anything is emptied.
TEST(ConsoleRun, AFileUnderTwoNamesIsOneFile) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("spawnlink-console-one-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "data.txt").string();
  const std::string other_name = (folder / "." / "data.txt").string();
  std::string out, err;
  EXPECT_EQ(RunPiped(Console({"--output", path, "--error", other_name, kScript, "out:o1\\n",
                              "err:e1\\n", "out:o2\\n"}),
                     "", &out, &err),
            0);
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(file);
  }
  EXPECT_EQ(bytes, "o1\ne1\no2\n");

  EXPECT_EQ(RunPiped(Console({"--input", path, "--output", other_name, "sort"}), "", &out, &err),
            127);
  EXPECT_EQ(out, "Execute\n");
  EXPECT_EQ(err, "Error[ProcessError:2]\nspawnlink-console: output file " + other_name +
                     ": the input file too: it would be emptied before the child reads it\n");
  EXPECT_EQ(std::filesystem::file_size(path), bytes.size());
  std::filesystem::remove_all(folder);
}

// SIGINT, SIGTERM, SIGHUP (the terminal went away) or SIGQUIT stops the child; a killed child
// reports 0, and the console exits with 128 + the signal's number (130 for SIGINT, 143 for
// SIGTERM). The child's lines show up while it still runs.
TEST(ConsoleRun, AnInterruptStopsTheChildAndTheRunEndsAsUsual) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal_number);
    PipedProgram console(Console({"stdio.exe"}));
    console.Write("still here\n");
    ASSERT_TRUE(console.WaitForOutput("]: still here\n")) << console.Out();
    console.Signal(signal_number);
    EXPECT_EQ(console.Finish(), 128 + signal_number);
    EXPECT_EQ(WithoutPid(LinesOf(console.Out())),
              (Words{"Execute", kOutGreeting, "GetText[PrcessID:P]: still here", "Terminated",
                     "Exit[ExitCode:0]"}));
    EXPECT_EQ(WithoutPid(LinesOf(console.Err())), Words{kErrGreeting});
  }
}

// With a grace the child is asked to stop first: what it writes as it answers still arrives, and
// a child that answers by exiting reports its own exit code, which the console's status is. One
// that does not answer is killed by a second signal, well before its grace (a minute) is over: a
// stopped run reports exit code 0, and the console the signal it stopped on.
TEST(ConsoleRun, AGraceLetsTheChildAnswerAndASecondSignalCutsItShort) {
  struct Case {
    std::string script;
    bool second_signal;
    Words last_lines;
    int status;
  };
  const Case cases[] = {
      {"trap 'echo bye; exit 3' TERM; echo ready; while :; do sleep 0.05; done",
       false,
       {"GetText[PrcessID:P]: bye", "Exit[ExitCode:3]"},
       3},
      {"trap '' TERM; echo ready; while :; do sleep 0.05; done",
       true,
       {"Exit[ExitCode:0]"},
       128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    PipedProgram console(Console({"--grace", "60000", "/bin/sh", "-c", c.script}));
    ASSERT_TRUE(console.WaitForOutput("]: ready\n")) << console.Out();
    console.Signal(SIGTERM);
    if (c.second_signal) {
      ASSERT_TRUE(console.WaitForOutput("Terminated\n")) << console.Out();
      console.Signal(SIGINT);
    }
    EXPECT_EQ(console.Finish(), c.status);
    const Words lines = WithoutPid(LinesOf(console.Out()));
    ASSERT_GE(lines.size(), c.last_lines.size() + 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Terminated"), 1);
    EXPECT_TRUE(std::equal(c.last_lines.rbegin(), c.last_lines.rend(), lines.rbegin()))
        << console.Out();
  }
}

// At the end of its own input the console sends an unfinished last line as it is and closes the
// child's input: a child that reads to its end (sort, wc) ends by itself with its own status.
// Each line is sent with the input line end, LF by default.
TEST(ConsoleRun, TheEndOfInputEndsTheChildsInput) {
  struct Case {
    Words words;
    std::string input;
    Words lines;  // after "Execute", before the exit line
  };
  const Case cases[] = {
      {{"sort"}, "b\na\n", {"a", "b"}},
      {{"sort"}, "b\na", {"a", "b"}},
      {{"wc", "-c"}, "", {"0"}},
      {{"wc", "-c"}, "ab\r\ncd\n", {"6"}},
      {{"wc", "-c"}, "ab\ncd", {"5"}},  // no line end added to the last line
      {{"wc", "-c"}, "ab\r", {"3"}},    // nor one taken from it
      {{"--input-line-end", "CRLF", "wc", "-c"}, "ab\ncd\n", {"8"}},
      // The child shows the CR it got as \r, which the console escapes.
      {{"--input-line-end", "CRLF", kScript, "echo"}, "ab\n", {"[ab\\\\r]"}},
      {{kScript, "echo"}, "ab\r\ncd\n", {"[ab]", "[cd]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words) + " " + ::testing::PrintToString(c.input));
    std::string out;
    EXPECT_EQ(RunPiped(Console(c.words), c.input, &out, nullptr), 0);
    Words expected = {"Execute"};
    for (const std::string& line : c.lines) expected.push_back("GetText[PrcessID:P]: " + line);
    expected.push_back("Exit[ExitCode:0]");
    EXPECT_EQ(WithoutPid(LinesOf(out)), expected);
  }
  // Standard input on /dev/null: the child gets an empty input at once.
  PipedProgram::Setup setup;
  setup.in_path = "/dev/null";
  PipedProgram console(Console({"sort"}), setup);
  EXPECT_EQ(console.Finish(), 0);
  EXPECT_EQ(LinesOf(console.Out()), (Words{"Execute", "Exit[ExitCode:0]"}));
}

// In terminal mode the child talks to a terminal: a tool that keeps its output for a pipe gives
// each line at once, and the end of the console's input still ends the child's.
TEST(ConsoleRun, TerminalModeGivesTheChildATerminal) {
  std::string out;
  EXPECT_EQ(
      RunPiped(Console({"--terminal", "--size", "100x30", "/bin/sh", "-c",
                        "test -t 0 && test -t 1 && echo tty; stty size; test -t 2 || echo pipe"}),
               "", &out, nullptr),
      0);
  EXPECT_EQ(WithoutPid(LinesOf(out)),
            (Words{"Execute", "GetText[PrcessID:P]: tty", "GetText[PrcessID:P]: 30 100",
                   "GetText[PrcessID:P]: pipe", "Exit[ExitCode:0]"}));

  // grep writes its line while its input is still open, and ends with that input.
  PipedProgram console(Console({"--terminal", "grep", "a"}));
  console.Write("a\n");
  EXPECT_TRUE(console.WaitForOutput("GetText[PrcessID:"));
  console.CloseInput();
  EXPECT_EQ(console.Finish(), 0);
  EXPECT_EQ(WithoutPid(LinesOf(console.Out())),
            (Words{"Execute", "GetText[PrcessID:P]: a", "Exit[ExitCode:0]"}));
}

// A line the terminal would cut (it takes 4,095 bytes of a line) is refused, said so, and the
// child stopped; the console's status says that the run failed. A line it takes arrives whole.
TEST(ConsoleRun, AnInputLineLongerThanTheTerminalTakesIsRefusedNotCut) {
  std::string out, err;
  EXPECT_EQ(
      RunPiped(Console({"--terminal", "wc", "-c"}), std::string(4095, 'x') + "\n", &out, &err), 0);
  EXPECT_EQ(WithoutPid(LinesOf(out)),
            (Words{"Execute", "GetText[PrcessID:P]: 4096", "Exit[ExitCode:0]"}));
  EXPECT_EQ(err, "");

  EXPECT_EQ(
      RunPiped(Console({"--terminal", "wc", "-c"}), std::string(10000, 'x') + "\n", &out, &err), 1);
  // The stop may come after the end of the console's input has reached wc, which then counts
  // the nothing it was sent; no part of the line ever reaches it.
  const Words lines = WithoutPid(LinesOf(out));
  const Words stopped = {"Execute", "Terminated", "Exit[ExitCode:0]"};
  const Words counted = {"Execute", "Terminated", "GetText[PrcessID:P]: 0", "Exit[ExitCode:0]"};
  EXPECT_TRUE(lines == stopped || lines == counted) << out;
  EXPECT_EQ(err,
            "spawnlink-console: an input line of 10000 bytes was refused: longer than the terminal "
            "takes (4095 bytes); the child is stopped\n");
}

// The child's environment, folder, merged output and line cap, as the options set them.
TEST(ConsoleRun, RunOptionsReachTheChild) {
  struct Case {
    Words words;
    Words out, err;  // the child's lines, on each output
  };
  const Case cases[] = {
      {{"--env", "A=1", "--env", "A=2", "--env", "B=x y", "/bin/sh", "-c", "echo \"$A|$B\""},
       {"2|x y"},
       {}},
      {{"--env", "A=1", "--unset", "A", "/bin/sh", "-c", "echo ${A-unset}"}, {"unset"}, {}},
      {{"--unset", "HOME", "/bin/sh", "-c", "echo ${HOME-unset}"}, {"unset"}, {}},
      {{"--clear-env", "--env", "ONLY=1", "/usr/bin/env"}, {"ONLY=1"}, {}},
      {{"--cwd", "/", "/bin/sh", "-c", "pwd"}, {"/"}, {}},
      {{"--max-line", "4", kScript, "out:abcdefghij\\n"}, {"abcd", "efgh", "ij"}, {}},
      {{"/bin/sh", "-c", "echo o; echo e >&2; echo p"}, {"o", "p"}, {"e"}},
      {{"--merge", "/bin/sh", "-c", "echo o; echo e >&2; echo p"}, {"o", "e", "p"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::string out, err;
    EXPECT_EQ(RunPiped(Console(c.words), "", &out, &err), 0);
    Words expected_out = {"Execute"}, expected_err;
    for (const std::string& line : c.out) expected_out.push_back("GetText[PrcessID:P]: " + line);
    expected_out.push_back("Exit[ExitCode:0]");
    for (const std::string& line : c.err) expected_err.push_back("GetText[PrcessID:P]: " + line);
    EXPECT_EQ(WithoutPid(LinesOf(out)), expected_out);
    EXPECT_EQ(WithoutPid(LinesOf(err)), expected_err);
  }
}

// When its own reader goes away, the console stops the child instead of dying of SIGPIPE and
// leaving it behind, and ends quietly with the status SIGPIPE would have given it.
TEST(ConsoleRun, AReaderThatGoesAwayStopsTheChild) {
  // A steady writer, not a flood: what is tested is the console noticing, not how long the runner
  // takes to deliver what a flood has already written.
  PipedProgram console(
      Console({"--line-end", "LF", "/bin/sh", "-c", "while :; do echo y; sleep 0.01; done"}));
  ASSERT_TRUE(console.WaitForOutput("]: y\n")) << console.Out();
  const std::smatch match = [&] {
    std::smatch m;
    static const std::regex kPid(R"(GetText\[PrcessID:([0-9]+)\])");
    EXPECT_TRUE(std::regex_search(console.Out(), m, kPid));
    return m;
  }();
  const pid_t child = static_cast<pid_t>(std::stol(match[1]));
  console.CloseOutput();
  EXPECT_EQ(console.Finish(), 141);
  EXPECT_EQ(::kill(child, 0), -1);  // gone, and reaped: no such process
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(console.Err(), "");
}

// As a filter in a shell's pipeline: `| head -1` takes its line and goes; the console ends as
// the writer of such a pipeline does, whether its child floods or has already ended.
TEST(ConsoleRun, InAPipelineItEndsAsAFilterWhoseReaderHasGone) {
  const std::string pipeline =
      R"("$0" --line-end LF "$@" | head -1; echo "status ${PIPESTATUS[0]}")";
  struct Case {
    Words child;
  };
  const Case cases[] = {{{"/usr/bin/yes"}}, {{"/usr/bin/seq", "1", "200000"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child.front());
    Words argv = {"/bin/bash", "-c", pipeline, kConsole};
    argv.insert(argv.end(), c.child.begin(), c.child.end());
    std::string out, err;
    EXPECT_EQ(RunPiped(argv, "", &out, &err), 0);
    EXPECT_EQ(out, "Execute\nstatus 141\n");
    EXPECT_EQ(err, "");
  }
}

// The console ignores SIGPIPE and blocks SIGINT and SIGTERM for itself; its child inherits
// neither. (glibc's posix_spawn leaves its two internal signals, 32 and 33, ignored in every child;
// only the standard signals are checked.)
TEST(ConsoleRun, TheChildStartsWithDefaultSignalsAndAnEmptyMask) {
  std::string out;
  EXPECT_EQ(RunPiped(Console({"--line-end", "LF", "/bin/grep", "-E", "^Sig(Ign|Blk)",
                              "/proc/self/status"}),
                     "", &out, nullptr),
            0);
  const std::regex kMask(R"(GetText\[PrcessID:[0-9]+\]: (SigBlk|SigIgn):\t([0-9a-f]{16}))");
  std::smatch match;
  int masks = 0;
  for (const std::string& line : LinesOf(out)) {
    if (!std::regex_match(line, match, kMask)) continue;
    ++masks;
    const unsigned long long bits = std::stoull(match[2], nullptr, 16);
    if (match[1] == "SigBlk") {
      EXPECT_EQ(bits, 0u) << line;
    } else {
      EXPECT_EQ(bits & 0x7fffffffull, 0u) << line;  // signals 1 to 31
    }
  }
  EXPECT_EQ(masks, 2) << out;
}

// A stop works while the console's own reader has paused, on a pipe or on a terminal (whose room
// may be smaller than a write): the first SIGTERM stops the child at once, though the console
// still holds output nobody reads; the run then ends as usual once the reader goes on, or a
// second stop signal ends the console at once with 128 + its number.
TEST(ConsoleRun, AStopWorksWhileTheOutputIsStalled) {
  for (const bool terminal : {false, true}) {
    for (const bool second_signal : {false, true}) {
      SCOPED_TRACE(std::string(terminal ? "terminal, " : "pipe, ") +
                   (second_signal ? "second signal" : "reader goes on"));
      PipedProgram::Setup setup;
      setup.out_terminal = terminal;
      // Far more than the pipe and the console's own buffer hold; the child then waits in a
      // write.
      PipedProgram console(
          Console({"--line-end", "LF", kScript, "out:go\\n", "flood:400000:100", "hang"}), setup);
      ASSERT_TRUE(console.WaitForOutput("]: go\n")) << console.Out();
      const pid_t child = ChildPidIn(console.Out());
      ASSERT_GT(child, 0);
      ASSERT_TRUE(console.WaitForOutputBacklog(1));
      ASSERT_TRUE(WaitUntilBlockedInPipeWrite(child));
      console.Signal(SIGTERM);
      EXPECT_TRUE(WaitUntilGone(child));
      // Output is still waiting to be written: the console has not ended.
      EXPECT_EQ(::kill(console.Pid(), 0), 0);
      if (second_signal) {
        console.Signal(SIGHUP);
        EXPECT_EQ(console.WaitForExit(), 128 + SIGHUP);
      } else {
        // What the runner had read by the stop follows "Terminated".
        EXPECT_EQ(console.Finish(), 128 + SIGTERM);
        const Words lines = LinesOf(console.Out());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Terminated"), 1);
        EXPECT_EQ(lines.back(), "Exit[ExitCode:0]");
      }
    }
  }
}

// A standard output its parent made non-blocking, read slowly: the console waits for room
// instead of taking EAGAIN for a reader that went away, and everything arrives.
TEST(ConsoleRun, ASlowNonBlockingOutputIsWaitedFor) {
  PipedProgram::Setup setup;
  setup.out_nonblocking = true;
  PipedProgram console(Console({kScript, "flood:20000:100", "exit:3"}), setup);
  console.CloseInput();
  EXPECT_EQ(console.Finish(PipedProgram::Seconds(60), 4096), 3);
  const Words lines = WithoutPid(LinesOf(console.Out()));
  ASSERT_EQ(lines.size(), 20002u);
  EXPECT_EQ(lines.front(), "Execute");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "GetText[PrcessID:P]: " + std::string(100, 'x')),
            20000);
  EXPECT_EQ(lines.back(), "Exit[ExitCode:3]");
  EXPECT_EQ(console.Err(), "");
}

// A failing output stops the child (it would hang otherwise) and makes the status non-zero; a
// failing standard output is also named on standard error.
TEST(ConsoleRun, AFailingOutputStopsTheChildAndIsReported) {
  struct Case {
    bool out_fails;
    Words child;
  };
  const Case cases[] = {
      {true, {kScript, "out:x\\r\\n", "hang"}},
      {false, {kScript, "err:x\\r\\n", "hang"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out_fails ? "standard output" : "standard error");
    PipedProgram::Setup setup;
    (c.out_fails ? setup.out_path : setup.err_path) = "/dev/full";
    PipedProgram console(Console(c.child), setup);
    EXPECT_EQ(console.Finish(), 1);
    if (c.out_fails) {
      EXPECT_EQ(console.Err(),
                "spawnlink-console: cannot write standard output: No space left on device\n");
    } else {
      EXPECT_EQ(LinesOf(console.Out()), (Words{"Execute", "Terminated", "Exit[ExitCode:0]"}));
    }
  }
}

// Started without some of its standard descriptors, the console runs as if they were /dev/null:
// none of its own pipes or events takes their place and receives its lines.
TEST(ConsoleRun, MissingStandardDescriptorsActAsDevNull) {
  const std::string out = "Execute\nGetText[PrcessID:P]: o\nExit[ExitCode:7]\n";
  const std::string err = "GetText[PrcessID:P]: e\n";
  struct Case {
    Words closed;
    std::string out, err;
  };
  const Case cases[] = {
      {{"close:0"}, out, err},
      {{"close:1"}, "", err},
      {{"close:2"}, out, ""},
      {{"close:0", "close:1", "close:2"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.closed));
    Words argv = {kLaunch};
    argv.insert(argv.end(), c.closed.begin(), c.closed.end());
    argv.insert(argv.end(), {"--", kConsole, kScript, "out:o\\r\\n", "err:e\\r\\n", "exit:7"});
    std::string got_out, got_err;
    EXPECT_EQ(RunPiped(argv, "", &got_out, &got_err), 7);
    auto joined = [](const Words& lines) {
      std::string text;
      for (const std::string& line : lines) text += line + "\n";
      return text;
    };
    EXPECT_EQ(joined(WithoutPid(LinesOf(got_out))), c.out);
    EXPECT_EQ(joined(WithoutPid(LinesOf(got_err))), c.err);
  }
}

// A parent that ignores SIGCHLD would make the child's exit code unknowable; the console resets it.
TEST(ConsoleRun, AnIgnoredChildSignalStillGivesTheExitCode) {
  std::string out;
  EXPECT_EQ(
      RunPiped({kLaunch, "ignore:" + std::to_string(SIGCHLD), "--", kConsole, kScript, "exit:7"},
               "", &out, nullptr),
      7);
  EXPECT_EQ(LinesOf(out), (Words{"Execute", "Exit[ExitCode:7]"}));
}

// A stop signal the console was started with ignored (nohup, a background job) stays ignored; one
// it was started with blocked works as usual. A watched signal would have stopped the child
// before "ping" came back.
TEST(ConsoleRun, StopSignalsAsTheParentLeftThem) {
  struct Case {
    std::string launch;
    int first;  // sent before the ping
  };
  const Case cases[] = {
      {"ignore:" + std::to_string(SIGINT), SIGINT},
      {"ignore:" + std::to_string(SIGHUP), SIGHUP},
      {"block:" + std::to_string(SIGTERM), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launch);
    PipedProgram console({kLaunch, c.launch, "--", kConsole, "stdio.exe"});
    ASSERT_TRUE(console.WaitForOutput("standard output")) << console.Out();
    if (c.first != 0) console.Signal(c.first);
    console.Write("ping\n");
    ASSERT_TRUE(console.WaitForOutput("]: ping\n")) << console.Out();
    console.Signal(SIGTERM);
    EXPECT_EQ(console.Finish(), 128 + SIGTERM);
    EXPECT_EQ(WithoutPid(LinesOf(console.Out())),
              (Words{"Execute", kOutGreeting, "GetText[PrcessID:P]: ping", "Terminated",
                     "Exit[ExitCode:0]"}));
  }
}

// An odd standard input (a directory, which gives EISDIR, or /dev/null) ends the input and
// nothing else: the run goes on to the child's end. A non-blocking one is waited for (EAGAIN is
// not its end). A huge line arrives whole.
TEST(ConsoleRun, OddStandardInputs) {
  for (const char* path : {"/", "/dev/null"}) {
    SCOPED_TRACE(path);
    PipedProgram::Setup setup;
    setup.in_path = path;
    PipedProgram console(Console({kScript, "sleep:100", "out:o\\r\\n", "exit:4"}), setup);
    EXPECT_EQ(console.Finish(), 4);
    EXPECT_EQ(WithoutPid(LinesOf(console.Out())),
              (Words{"Execute", "GetText[PrcessID:P]: o", "Exit[ExitCode:4]"}));
    EXPECT_EQ(console.Err(), "");
  }
  {
    SCOPED_TRACE("non-blocking");
    PipedProgram::Setup setup;
    setup.in_nonblocking = true;
    PipedProgram console(Console({"stdio.exe"}), setup);
    ASSERT_TRUE(console.WaitForOutput("standard output")) << console.Out();
    console.Write("ping\n");
    ASSERT_TRUE(console.WaitForOutput("]: ping\n")) << console.Out();
    console.Write("exit 4\n");
    EXPECT_EQ(console.Finish(), 4);
  }
  const std::string huge(8 * 1024 * 1024, 'h');
  std::string out;
  EXPECT_EQ(RunPiped(Console({"stdio.exe"}), huge + "\nexit 6\n", &out, nullptr), 6);
  EXPECT_EQ(WithoutPid(LinesOf(out)),
            (Words{"Execute", kOutGreeting, "GetText[PrcessID:P]: " + huge, "Exit[ExitCode:6]"}));
}

TEST(ConsoleRun, HelpAndVersionGoToStandardOutput) {
  for (const Words& words : {Words{"--help"}, Words{"-h"}}) {
    SCOPED_TRACE(words.front());
    std::string out, err;
    EXPECT_EQ(RunPiped(Console(words), "", &out, &err), 0);
    EXPECT_EQ(out.rfind("usage: spawnlink-console", 0), 0u) << out;
    EXPECT_GT(LinesOf(out).size(), 20u);
    EXPECT_EQ(err, "");
  }
  std::string out, err;
  EXPECT_EQ(RunPiped(Console({"--version"}), "", &out, &err), 0);
  EXPECT_TRUE(std::regex_match(out, std::regex("spawnlink-console [0-9]+(\\.[0-9]+)+\n"))) << out;
  EXPECT_EQ(err, "");
}

// A usage error says its reason in one line and where the usage is, and starts nothing.
TEST(ConsoleRun, AUsageErrorSaysWhyInOneLine) {
  struct Case {
    Words words;
    std::string reason;
  };
  const Case cases[] = {
      {{}, "PROGRAM is missing"},
      {{"--line-end", "LF"}, "PROGRAM is missing"},
      {{"--bogus", "stdio.exe"}, "unknown option --bogus"},
      {{"--priority", "low", "stdio.exe"}, "unknown priority 'low'"},
      {{"--env", "NOEQUALS", "stdio.exe"}, "--env needs NAME=VALUE, not 'NOEQUALS'"},
      {{"--grace", "-5", "stdio.exe"}, "--grace needs a number of milliseconds, not '-5'"},
      {{"--max-line", "", "stdio.exe"}, "--max-line needs a number of bytes, not ''"},
      {{"--terminal", "--input", "/etc/hostname", "cat"},
       "--terminal and --input exclude each other"},
      {{"--output", "/dev/null", "--terminal", "cat"},
       "--terminal and --output exclude each other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::string out, err;
    EXPECT_EQ(RunPiped(Console(c.words), "", &out, &err), 2);
    EXPECT_EQ(err, "spawnlink-console: " + c.reason + "\nTry 'spawnlink-console --help'.\n");
    EXPECT_EQ(out, "");
  }
}

}  // namespace
}  // namespace spawnlink::testing
