// The console's pieces that need no child: option parsing, quoting of the child's words, cutting
// of its own input into lines, and the exit status.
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
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

using Words = std::vector<std::string>;
using Action = ParsedArguments::Action;

struct GoodCase {
  Words words;
  TLFChar line_end;
  TProcessPriority priority;
  std::string program;
  Words arguments;
};

TEST(ConsoleOptions, AcceptsEveryFormAndKeepsTheChildsWords) {
  const GoodCase cases[] = {
      {{"prog"}, TLFChar::CRLF, TProcessPriority::ppNormal, "prog", {}},
      {{"prog", "a", "b"}, TLFChar::CRLF, TProcessPriority::ppNormal, "prog", {"a", "b"}},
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
       TLFChar::CRLF,
       TProcessPriority::ppNormal,
       "p",
       {}},
      {{"--line-end", "CRLF", "p"}, TLFChar::CRLF, TProcessPriority::ppNormal, "p", {}},
      // Everything from PROGRAM on belongs to the child, options included.
      {{"prog", "--line-end", "LF", "--help", "--"},
       TLFChar::CRLF,
       TProcessPriority::ppNormal,
       "prog",
       {"--line-end", "LF", "--help", "--"}},
      {{"--", "--help", "x"}, TLFChar::CRLF, TProcessPriority::ppNormal, "--help", {"x"}},
      {{"--priority", "high", "--", "-p", "-q"},
       TLFChar::CRLF,
       TProcessPriority::ppHigh,
       "-p",
       {"-q"}},
      {{"-", "x"}, TLFChar::CRLF, TProcessPriority::ppNormal, "-", {"x"}},
      {{"prog", ""}, TLFChar::CRLF, TProcessPriority::ppNormal, "prog", {""}},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const ParsedArguments parsed = ParseConsoleArguments(c.words);
    ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
    EXPECT_EQ(parsed.options.line_end, c.line_end);
    EXPECT_EQ(parsed.options.priority, c.priority);
    EXPECT_EQ(parsed.options.program, c.program);
    EXPECT_EQ(parsed.options.arguments, c.arguments);
  }
}

TEST(ConsoleOptions, HelpBeforeProgramAsksForHelp) {
  for (const Words& words : {Words{"--help"}, Words{"--line-end", "LF", "--help", "prog"}}) {
    EXPECT_EQ(ParseConsoleArguments(words).action, Action::kHelp);
  }
}
// --raw is a flag of the console's before PROGRAM, and a word of the child's after it.
TEST(ConsoleOptions, RawIsAFlagBeforeTheProgram) {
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
  };
  for (const Words& words : cases) {
    SCOPED_TRACE(testing::PrintToString(words));
    const ParsedArguments parsed = ParseConsoleArguments(words);
    EXPECT_EQ(parsed.action, Action::kUsageError);
    EXPECT_FALSE(parsed.error.empty());
  }
}

TEST(ConsoleOptions, UsageNamesEveryOption) {
  const std::string usage(UsageText());
  for (const char* part : {"--line-end", "CRLF|LF|CR|LFLF|LFCR", "--priority",
                           "idle|normal|high|realtime", "--raw", "PROGRAM", "ARGUMENT"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

// The runner starts CommandLine + " " + Option; its splitting must give back the words.
TEST(ConsoleOptions, QuotedWordsSplitBackUnchanged) {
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
    const auto words = SplitCommandLine(CommandLineOf(options) + " " + OptionOf(options));
    ASSERT_TRUE(words.has_value()) << OptionOf(options);
    Words expected = {std::string(program)};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(*words, expected);
  }
}

TEST(InputLines, CutsAtLfDropsOneCrAndJoinsPieces) {
  struct Case {
    std::string input;
    Words lines;  // after Finish
  };
  const Case cases[] = {
      {"", {}},
      {"a\n", {"a"}},
      {"a\r\nb\n", {"a", "b"}},
      {"\n\r\n", {"", ""}},
      {"a\r\r\n", {"a\r"}},
      {"a\rb\n", {"a\rb"}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
      {"last", {"last"}},
      {"a\nlast\r", {"a", "last"}},
  };
  for (const Case& c : cases) {
    // Fed whole, and fed byte by byte: the same lines.
    for (const bool bytewise : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.input) + (bytewise ? " bytewise" : " whole"));
      Words lines;
      InputLines input([&](const std::string& line) { lines.push_back(line); });
      if (bytewise) {
        for (const char byte : c.input) input.Feed(std::string_view(&byte, 1));
      } else {
        input.Feed(c.input);
      }
      input.Finish();
      EXPECT_EQ(lines, c.lines);
    }
  }
}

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

TEST(ExitStatus, MapsTheChildsExitCode) {
  const std::pair<std::int32_t, int> cases[] = {
      {0, 0},     {1, 1},     {255, 255},  {256, 1},  {259, 1},       {-1, 129},      {-9, 137},
      {-15, 143}, {-64, 192}, {-127, 255}, {-128, 1}, {INT32_MIN, 1}, {INT32_MAX, 1},
  };
  for (const auto& [code, status] : cases) {
    EXPECT_EQ(ExitStatusOf(code), status) << code;
  }
}

}  // namespace
}  // namespace spawnlink::console
