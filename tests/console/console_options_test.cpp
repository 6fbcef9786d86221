// The console's pieces that need no child: option parsing and defaults, quoting of the child's
// words, cutting of its own input into lines, and the exit status.
#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "ConsoleOptions.h"
#include "ExitStatus.h"
#include "InputLines.h"

namespace spawnlink::console {
namespace {

#ifdef _WIN32
// Chosen at compile time from _WIN32; it picks the expected default input line end and the program
// names the quoting test uses.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

using Words = std::vector<std::string>;
using Action = ParsedArguments::Action;

// Calls Add once per word, in order, so an expected Environment keeps the command line's order and
// repeats, as the parser records them.
TStringList Lines(const Words& words) {
  TStringList lines;
  for (const std::string& word : words) lines.Add(word);
  return lines;
}

// One accepted command line and the output line end, priority, program and child arguments it must
// yield; other fields are not checked here.
struct GoodCase {
  Words words;
  TLFChar line_end;
  TProcessPriority priority;
  std::string program;
  Words arguments;
};

TEST(ConsoleOptions, AcceptsEveryFormAndKeepsTheChildsWords) {
  // The words exclude the console's own name. In {"--", "--help", "x"}, "--" ends the options, so
  // "--help" becomes the program and "x" its one argument. With "--priority high --priority
  // normal" the last one wins, giving ppNormal.
  const GoodCase cases[] = {
      {{"prog"}, TLFChar::CRLFOrLF, TProcessPriority::ppNormal, "prog", {}},
      {{"prog", "a", "b"}, TLFChar::CRLFOrLF, TProcessPriority::ppNormal, "prog", {"a", "b"}},
      {{"--line-end", "LF", "prog"}, TLFChar::LF, TProcessPriority::ppNormal, "prog", {}},
      {{"--line-end=CR", "prog"}, TLFChar::CR, TProcessPriority::ppNormal, "prog", {}},
      {{"--line-end", "LFLF", "--priority", "idle", "p"},
       TLFChar::LFLF,
       TProcessPriority::ppIdle,
       "p",
       {}},
      {{"--priority=realtime", "--line-end", "LFCR", "p"},
       TLFChar::LFCR,
       TProcessPriority::ppRealTime,
       "p",
       {}},
      {{"--priority", "high", "--priority", "normal", "p"},
       TLFChar::CRLFOrLF,
       TProcessPriority::ppNormal,
       "p",
       {}},
      {{"--line-end", "CRLF", "p"}, TLFChar::CRLF, TProcessPriority::ppNormal, "p", {}},
      {{"--line-end=AnyLineEnd", "p"}, TLFChar::AnyLineEnd, TProcessPriority::ppNormal, "p", {}},
      {{"--line-end", "LF", "--line-end=CRLFOrLF", "p"},
       TLFChar::CRLFOrLF,
       TProcessPriority::ppNormal,
       "p",
       {}},
      // Everything from PROGRAM on belongs to the child, options included.
      {{"prog", "--line-end", "LF", "--help", "--"},
       TLFChar::CRLFOrLF,
       TProcessPriority::ppNormal,
       "prog",
       {"--line-end", "LF", "--help", "--"}},
      {{"--", "--help", "x"}, TLFChar::CRLFOrLF, TProcessPriority::ppNormal, "--help", {"x"}},
      {{"--priority", "high", "--", "-p", "-q"},
       TLFChar::CRLFOrLF,
       TProcessPriority::ppHigh,
       "-p",
       {"-q"}},
      {{"-", "x"}, TLFChar::CRLFOrLF, TProcessPriority::ppNormal, "-", {"x"}},
      {{"prog", ""}, TLFChar::CRLFOrLF, TProcessPriority::ppNormal, "prog", {""}},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const ParsedArguments parsed = ParseConsoleArguments(c.words);
    // A rejected case stops the test here and prints the parser's own message, so the field checks
    // below never run on a failed parse.
    ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
    EXPECT_EQ(parsed.options.line_end, c.line_end);
    EXPECT_EQ(parsed.options.priority, c.priority);
    EXPECT_EQ(parsed.options.program, c.program);
    EXPECT_EQ(parsed.options.arguments, c.arguments);
  }
}

// Each run option, alone and combined, changes exactly its own field of the defaults; the
// environment keeps the command line's order, repeats included.
TEST(ConsoleOptions, RunOptionsSetTheirFieldsAndNothingElse) {
  using std::chrono::milliseconds;
  // Pairs the words placed before "p" with an edit to a default ConsoleOptions. Comparing the
  // whole structure catches any field an option touches besides its own.
  struct Case {
    Words words;  // before "p"
    std::function<void(ConsoleOptions&)> change;
  };
  // "--grace=0" expects no change, so the default grace is zero; "007" shows leading zeros are
  // read as decimal 7.
  const Case cases[] = {
      {{}, [](ConsoleOptions&) {}},
      {{"--input-line-end", "CRLF"}, [](ConsoleOptions& o) { o.run.InputLineEnd = TLFChar::CRLF; }},
      {{"--input-line-end=LFCR"}, [](ConsoleOptions& o) { o.run.InputLineEnd = TLFChar::LFCR; }},
      {{"--cwd", "/some dir"}, [](ConsoleOptions& o) { o.run.WorkingDirectory = "/some dir"; }},
      {{"--cwd=-x"}, [](ConsoleOptions& o) { o.run.WorkingDirectory = "-x"; }},
      {{"--env", "A=1", "--unset", "B", "--env=A=2", "--env", "C=", "--env", "D=x=y"},
       [](ConsoleOptions& o) {
         // "--unset B" is recorded as the bare name "B" in the same list as the --env entries,
         // between them, so an entry after it still applies.
         o.run.Environment = Lines({"A=1", "B", "A=2", "C=", "D=x=y"});
       }},
      {{"--clear-env", "--env", "PATH=/bin"},
       [](ConsoleOptions& o) {
         // --clear-env only turns off inheritance; the --env entries that follow are still kept.
         o.run.InheritEnvironment = false;
         o.run.Environment = Lines({"PATH=/bin"});
       }},
      {{"--merge"}, [](ConsoleOptions& o) { o.run.MergeErrOut = true; }},
      {{"--input", "in.txt", "--output=out.txt", "--error", "-err"},
       [](ConsoleOptions& o) {
         // "-err" is taken as the file name, not as an option, because it is the value of --error.
         o.run.InputFile = "in.txt";
         o.run.OutputFile = "out.txt";
         o.run.ErrOutFile = "-err";
       }},
      {{"--append-output", "a b", "--append-error=e"},
       [](ConsoleOptions& o) {
         o.run.OutputFile = "a b";
         o.run.AppendOutput = true;
         o.run.ErrOutFile = "e";
         o.run.AppendErrOut = true;
       }},
      // The last of a stream's options decides, the file and whether it is appended to.
      {{"--append-output", "a", "--output", "b", "--error", "c", "--append-error", "d"},
       [](ConsoleOptions& o) {
         // "--output b" after "--append-output a" leaves AppendOutput at its default, so the last
         // option also resets appending; "--append-error d" after "--error c" sets it.
         o.run.OutputFile = "b";
         o.run.ErrOutFile = "d";
         o.run.AppendErrOut = true;
       }},
      {{"--usage"}, [](ConsoleOptions& o) { o.usage = true; }},
      {{"--grace", "250"}, [](ConsoleOptions& o) { o.run.TerminateGrace = milliseconds(250); }},
      {{"--grace=0"}, [](ConsoleOptions&) {}},
      {{"--timeout", "007"}, [](ConsoleOptions& o) { o.run.Timeout = milliseconds(7); }},
      {{"--pending", "100"}, [](ConsoleOptions& o) { o.run.PendingLineDelay = milliseconds(100); }},
      // The longest time the clock's nanoseconds hold.
      {{"--timeout", "9223372036854"},
       [](ConsoleOptions& o) { o.run.Timeout = milliseconds(9223372036854); }},
      {{"--max-line", "0"}, [](ConsoleOptions& o) { o.run.MaxLineLength = 0; }},
      {{"--max-line=" + std::to_string(std::numeric_limits<std::size_t>::max())},
       [](ConsoleOptions& o) { o.run.MaxLineLength = std::numeric_limits<std::size_t>::max(); }},
      {{"--terminal"}, [](ConsoleOptions& o) { o.run.Terminal = true; }},
      // An error file leaves the terminal its input and output.
      {{"--terminal", "--error", "e"},
       [](ConsoleOptions& o) {
         // Unlike --input and --output, which the rejection cases refuse with --terminal, an error
         // file is accepted beside it.
         o.run.Terminal = true;
         o.run.ErrOutFile = "e";
       }},
      {{"--size", "132x43"},
       [](ConsoleOptions& o) {
         // COLSxROWS: "132x43" gives 132 columns and 43 rows; 65535 is the largest accepted, and
         // 65536 is refused below.
         o.run.TerminalColumns = 132;
         o.run.TerminalRows = 43;
       }},
      {{"--size=65535x1", "--terminal"},
       [](ConsoleOptions& o) {
         o.run.Terminal = true;
         o.run.TerminalColumns = 65535;
         o.run.TerminalRows = 1;
       }},
      {{"--merge", "--raw", "--grace", "1", "--timeout", "2", "--max-line", "3"},
       [](ConsoleOptions& o) {
         // Chained assignment: MergeErrOut sits in run, while raw is a field of ConsoleOptions
         // itself.
         o.run.MergeErrOut = o.raw = true;
         o.run.TerminateGrace = milliseconds(1);
         o.run.Timeout = milliseconds(2);
         o.run.MaxLineLength = 3;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    // A copy, so "p" can be appended: every case ends at the program, and the words before it are
    // all console options.
    Words words = c.words;
    words.push_back("p");
    const ParsedArguments parsed = ParseConsoleArguments(words);
    ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
    // Expected values start from a default ConsoleOptions, so any field the case does not change
    // must match the parser's default.
    ConsoleOptions expected;
    expected.program = "p";
    c.change(expected);
    // Compared with == inside EXPECT_TRUE; a failure is identified by the words in the trace
    // rather than by printed fields.
    EXPECT_TRUE(parsed.options == expected);
  }
}

// With no options, output is cut at CR LF or LF, and input lines go out with the platform's end:
// CRLF under Windows, LF elsewhere.
TEST(ConsoleOptions, DefaultsCutAtEitherLineEndAndSendTheSystemsOwn) {
  const ParsedArguments parsed = ParseConsoleArguments({"p"});
  ASSERT_EQ(parsed.action, Action::kRun);
  EXPECT_EQ(parsed.options.line_end, TLFChar::CRLFOrLF);
  EXPECT_EQ(parsed.options.run.InputLineEnd, kWindows ? TLFChar::CRLF : TLFChar::LF);
  EXPECT_TRUE(parsed.options.run.InheritEnvironment);
  // The cap equals TRunSettings' own default, so the console adds no line limit of its own.
  EXPECT_EQ(parsed.options.run.MaxLineLength, TRunSettings{}.MaxLineLength);
}

// Only the action is checked. Options before --help or --version may be valid ones and are passed
// over; after PROGRAM these words are the child's.
TEST(ConsoleOptions, HelpAndVersionBeforeProgramAskForThem) {
  struct Case {
    Words words;
    Action action;
  };
  const Case cases[] = {
      {{"--help"}, Action::kHelp},
      {{"-h"}, Action::kHelp},
      {{"--line-end", "LF", "--help", "prog"}, Action::kHelp},
      {{"--raw", "-h", "prog"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"--merge", "--version", "prog"}, Action::kVersion},
      // After PROGRAM they are the child's words.
      {{"prog", "-h"}, Action::kRun},
      {{"prog", "--version"}, Action::kRun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(ParseConsoleArguments(c.words).action, c.action);
  }
}
// --raw is a flag of the console's before PROGRAM, and a word of the child's after it.
TEST(ConsoleOptions, RawIsAFlagBeforeTheProgram) {
  // Checks raw against where "--raw" stands relative to the program, together with the arguments
  // it leaves the child.
  struct Case {
    Words words;
    bool raw;
    Words arguments;
  };
  const Case cases[] = {
      {{"p"}, false, {}},
      {{"--raw", "p"}, true, {}},
      {{"--line-end", "LF", "--raw", "--", "p", "--raw"}, true, {"--raw"}},
      {{"p", "--raw"}, false, {"--raw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const ParsedArguments parsed = ParseConsoleArguments(c.words);
    ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
    EXPECT_EQ(parsed.options.raw, c.raw);
    EXPECT_EQ(parsed.options.program, "p");
    EXPECT_EQ(parsed.options.arguments, c.arguments);
  }
}

// Every case must give kUsageError with a non-empty message. "--timeout 9223372036855" fails
// because 9223372036855 ms is 9223372036855000000 ns, past INT64_MAX (9223372036854775807).
// CRLFOrLF and AnyLineEnd are accepted for --line-end but refused for --input-line-end. "--raw"
// alone fails for want of a program.
TEST(ConsoleOptions, RejectsUnknownOptionsBadValuesAndAMissingProgram) {
  const Words cases[] = {
      {},
      {"--"},
      {"--line-end", "LF"},
      {"--line-end"},
      {"--priority"},
      {"--line-end", "crlf", "p"},
      {"--line-end", "LFCRLF", "p"},
      {"--line-end=", "p"},
      {"--priority", "Normal", "p"},
      {"--priority", "low", "p"},
      {"--verbose", "p"},
      {"-x", "p"},
      {"--help=yes"},
      {"--line-end-x=LF", "p"},
      {"--raw=yes", "p"},
      {"--raw"},
      {"--merge=1", "p"},
      {"--clear-env=", "p"},
      {"--input-line-end", "CRLFOrLF", "p"},
      {"--input-line-end", "AnyLineEnd", "p"},
      {"--pending", "soon", "p"},
      {"--input-line-end", "lf", "p"},
      {"--cwd", "", "p"},
      {"--env", "A", "p"},
      {"--env", "=x", "p"},
      {"--env=", "p"},
      {"--env", "A=1"},
      {"--unset", "", "p"},
      {"--unset", "A=1", "p"},
      {"--timeout"},
      // Numbers are decimal digits only, and fit.
      {"--grace", "", "p"},
      {"--grace", "-1", "p"},
      {"--grace", "+1", "p"},
      {"--grace", " 1", "p"},
      {"--grace", "1 ", "p"},
      {"--grace", "1.5", "p"},
      {"--grace", "0x10", "p"},
      {"--grace", "1e3", "p"},
      {"--timeout", "9223372036855", "p"},
      {"--timeout", "99999999999999999999999", "p"},
      {"--timeout=ten", "p"},
      {"--max-line", "-0", "p"},
      {"--max-line", "18446744073709551616", "p"},  // one past a 64-bit size_t
      {"--max-line", "99999999999999999999999", "p"},
      {"--max-line", "1k", "p"},
      {"--terminal=yes", "p"},
      {"--usage=yes", "p"},
      {"--input", "", "p"},
      {"--output=", "p"},
      {"--append-error"},
      {"--size", "80", "p"},
      {"--size", "80x", "p"},
      {"--size", "x24", "p"},
      {"--size", "0x24", "p"},
      {"--size", "80x0", "p"},
      {"--size", "65536x24", "p"},
      {"--size", "80X24", "p"},
      {"--size", "80x24x1", "p"},
      // The terminal takes the child's standard input and output.
      {"--terminal", "--input", "f", "p"},
      {"--input", "f", "--terminal", "p"},
      {"--terminal", "--output", "f", "p"},
      {"--terminal", "--append-output=f", "p"},
      {"--version=1"},
      {"-hx", "p"},
  };
  for (const Words& words : cases) {
    SCOPED_TRACE(testing::PrintToString(words));
    const ParsedArguments parsed = ParseConsoleArguments(words);
    EXPECT_EQ(parsed.action, Action::kUsageError);
    // An empty message would leave the user with no reason, so each rejection must carry one.
    EXPECT_FALSE(parsed.error.empty());
  }
}

// Each fragment must appear verbatim somewhere in the usage text; order and layout are not
// checked.
TEST(ConsoleOptions, UsageNamesEveryOption) {
  const std::string usage(UsageText());
  for (const char* part : {"--line-end CRLF|LF|CR|LFLF|LFCR|CRLFOrLF",
                           "--input-line-end CRLF|LF|CR|LFLF|LFCR",
                           "--priority idle|normal|high|realtime",
                           "--cwd DIR",
                           "--env NAME=VALUE",
                           "--unset NAME",
                           "--clear-env",
                           "--merge",
                           "--grace MS",
                           "--timeout MS",
                           "--max-line BYTES",
                           "--terminal",
                           "--size COLSxROWS",
                           "--raw",
                           "-h, --help",
                           "--version",
                           "PROGRAM",
                           "ARGUMENT",
                           "--input FILE",
                           "--output FILE",
                           "--append-output FILE",
                           "--error FILE",
                           "--append-error FILE",
                           "--usage"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

// The runner starts CommandLine + " " + Option; its splitting must give back the words.
TEST(ConsoleOptions, QuotedWordsSplitBackUnchanged) {
  // Covers empty words, both quote kinds, backslashes (one trailing), shell metacharacters,
  // control characters, non-ASCII bytes and words that look like options.
  const Words arguments = {"",     "plain", "two words",  "  lead and trail ",
                           "it's", "\"q\"", "a\\b",       "end\\",
                           "\\\"", "$HOME", "*",          "~",
                           "`id`", "$(id)", ";|&<>",      "#x",
                           "\t\n", "'",     "\"",         "\xe6\x97\xa5\x82\xa0",
                           "-n",   "--",    "a'b\"c\\d e"};
  // A Windows program name cannot hold a double quote, and its first word knows no escapes.
  const std::vector<std::string> programs =
      kWindows ? std::vector<std::string>{"stdio.exe", "C:\\dir with space\\it's.exe"}
               : std::vector<std::string>{"stdio.exe", "/dir with space/it's \"x\""};
  for (const std::string& program : programs) {
    ConsoleOptions options;
    options.program = program;
    options.arguments = arguments;
    // CommandLineOf gives the program part and OptionOf the arguments; they are joined with one
    // space, as the runner does. An empty result from SplitCommandLine means the text could not be
    // split at all.
    const auto words = SplitCommandLine(CommandLineOf(options) + " " + OptionOf(options));
    ASSERT_TRUE(words.has_value()) << OptionOf(options);
    // The split must give the program first, then each argument unchanged, empty ones included.
    Words expected = {std::string(program)};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(*words, expected);
  }
}

// The lines cut at LF lose one CR before it; what follows the last LF is left as it came.
TEST(InputLines, CutsAtLfDropsOneCrAndJoinsPieces) {
  // An input, the lines the callback must receive, and the bytes after the last LF that TakeRest
  // returns.
  struct Case {
    std::string input;
    Words lines;
    std::string rest;  // taken at the end
  };
  // "a\r\r\n" gives "a\r": only the one CR right before the LF is dropped. "a\n\r" leaves "\r" as
  // the rest, since no LF has followed it yet.
  const Case cases[] = {
      {"", {}, ""},
      {"a\n", {"a"}, ""},
      {"a\r\nb\n", {"a", "b"}, ""},
      {"\n\r\n", {"", ""}, ""},
      {"a\r\r\n", {"a\r"}, ""},
      {"a\rb\n", {"a\rb"}, ""},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}, ""},
      {"last", {}, "last"},
      {"a\nlast\r", {"a"}, "last\r"},
      {"a\n\r", {"a"}, "\r"},
  };
  for (const Case& c : cases) {
    // Fed whole, and fed byte by byte: the same lines.
    for (const bool bytewise : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.input) + (bytewise ? " bytewise" : " whole"));
      Words lines;
      InputLines input([&](const std::string& line) { lines.push_back(line); });
      if (bytewise) {
        // Each byte is fed alone, so a CR and its LF arrive in separate calls and a line is built
        // from many pieces.
        for (const char byte : c.input) input.Feed(std::string_view(&byte, 1));
      } else {
        input.Feed(c.input);
      }
      // TakeRest runs before the lines are compared; the lines must already have been delivered
      // during Feed, not by TakeRest.
      EXPECT_EQ(input.TakeRest(), c.rest);
      EXPECT_EQ(lines, c.lines);
      // The rest is handed over once and cleared, so a second call returns nothing.
      EXPECT_EQ(input.TakeRest(), "");  // taken once
    }
  }
}

// A line goes to the callback inside the Feed call that brings its LF. "one\r" is held, since CR
// alone ends nothing; "\ntw" then delivers "one" with the CR dropped across the two calls, and
// "tw" waits for "o\n".
TEST(InputLines, DeliversEachLineAsSoonAsItsLfArrives) {
  Words lines;
  InputLines input([&](const std::string& line) { lines.push_back(line); });
  input.Feed("one\r");
  EXPECT_TRUE(lines.empty());
  input.Feed("\ntw");
  EXPECT_EQ(lines, Words{"one"});
  input.Feed("o\n");
  EXPECT_EQ(lines, (Words{"one", "two"}));
}

// Codes 0 to 255 pass through; -N for N from 1 to 127 gives 128 + N (-9 gives 137). Anything else
// gives 1: 256, -128 (128 + 128 is past 255), and both int32 extremes.
TEST(ExitStatus, MapsTheChildsExitCode) {
  const std::pair<std::int32_t, int> cases[] = {
      {0, 0},     {1, 1},     {255, 255},  {256, 1},  {259, 1},       {-1, 129},      {-9, 137},
      {-15, 143}, {-64, 192}, {-127, 255}, {-128, 1}, {INT32_MIN, 1}, {INT32_MAX, 1},
  };
  for (const auto& [code, status] : cases) {
    EXPECT_EQ(ExitStatusOf(code), status) << code;
  }
}

// The status of a run from how it ended: its own, 128 + N for a signal, the console's stop or
// the time-out, 1 for the rest. The exit code OnExit reported only counts when the runner gave
// no details.
TEST(ExitStatus, FollowsHowTheRunEnded) {
  using R = TExitReason;
  // An exit record, the code OnExit reported, the signal the console stopped the child with (0 for
  // none), and the expected status.
  struct Case {
    TExitInfo exit;
    std::int32_t exit_code;
    int stop_signal;
    int status;
  };
  // erTimedOut always gives 124, even with a stop signal. erTerminated takes 128 + the stop
  // signal, or 1 with none. erCrashed with signal 6 and stop 2 gives 134: the child's own signal
  // wins. erNone falls back to the exit code, or else the stop signal.
  const Case cases[] = {
      {{R::erExited, 0, 0, false, 0}, 0, 0, 0},
      {{R::erExited, 3, 0, false, 0}, 3, 0, 3},
      {{R::erExited, 255, 0, false, 0}, 255, 0, 255},
      // It exited by itself before the console's stop reached it.
      {{R::erExited, 5, 0, false, 0}, 5, 15, 5},
      {{R::erExited, 256, 0, false, 0}, 256, 0, 1},
      {{R::erExited, -3, 0, false, 0}, -3, 0, 1},  // not a signal, though negative
      {{R::erSignaled, 0, 9, false, 0}, -9, 0, 137},
      {{R::erSignaled, 0, 1, false, 0}, -1, 0, 129},
      {{R::erCrashed, 0, 11, true, 0}, -11, 0, 139},
      {{R::erCrashed, 0, 6, false, 0}, -6, 2, 134},
      {{R::erCrashed, 0, 0, false, 0xC0000005u}, static_cast<std::int32_t>(0xC0000005u), 0, 1},
      {{R::erTerminated, 0, 0, false, 0}, 0, 2, 130},
      {{R::erTerminated, 0, 0, false, 0}, 0, 15, 143},
      {{R::erTerminated, 0, 0, false, 0}, 0, 1, 129},
      {{R::erTerminated, 7, 0, false, 0}, 7, 15, 143},  // it answered the stop
      {{R::erTerminated, 0, 0, false, 0}, 0, 0, 1},     // stopped as its output failed
      {{R::erTimedOut, 0, 0, false, 0}, 0, 0, 124},
      {{R::erTimedOut, 0, 0, false, 0}, 0, 15, 124},
      {{R::erRunFailed, 0, 0, false, 0}, RunFailedExitCode, 0, 1},
      {{R::erUnknown, 0, 0, false, 0}, UnknownExitCode, 0, 1},
      {{R::erNone, 0, 0, false, 0}, 4, 0, 4},
      {{R::erNone, 0, 0, false, 0}, -15, 0, 143},
      {{R::erNone, 0, 0, false, 0}, 0, 2, 130},
  };
  for (const Case& c : cases) {
    // Reason is cast to int so the trace prints a number whatever the enum's printing.
    SCOPED_TRACE(testing::Message() << "reason " << static_cast<int>(c.exit.Reason) << ", code "
                                    << c.exit_code << ", stop " << c.stop_signal);
    EXPECT_EQ(ExitStatusOf(c.exit, c.exit_code, c.stop_signal), c.status);
  }
}

}  // namespace
}  // namespace spawnlink::console
