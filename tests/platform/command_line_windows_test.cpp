// Command-line words on Windows: our splitting and quoting against the argv a real Windows
// program builds from the same line (child-print-args writes each of its arguments back).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using Words = std::vector<std::string>;

// The arguments child-print-args received when started with `option` after its name.
Words ArgumentsSeenBy(const std::string& option) {
  testing::RunRecorder run;
  // Cut at LF and drop the CRs before it: whether the child's runtime writes its CR LF as CR CR
  // LF (text mode) does not matter then. No argument here ends with a CR.
  run.link.SetLineFeedChar(TLFChar::LF);
  run.link.SetCommandLine("child-print-args");
  run.link.SetOption(option);
  if (!run.link.Execute() || !run.RunUntilExit()) return {"(did not run)"};
  Words words;
  for (std::size_t i = 0; i < run.out_sink.Count(); ++i) {
    std::string word = run.out_sink[i];
    while (!word.empty() && word.back() == '\r') word.pop_back();
    words.push_back(word);
  }
  return words;
}

TEST(CommandLineWindows, SplittingAgreesWithTheChildsRuntime) {
  const char* options[] = {
      "a b\tc",    "\"a b\" c",       "a\\b c\\",     "a\\\\\"b c\" d",
      "a\\\"b",    "a\\\\\\\"b",      "\"a\"\"b\" c", "\"\" x",
      "x\"y z\"w", "  lead  trail  ", "\"a\\\\\" b",  "'single' \"\"\"x\"",
  };
  for (const char* option : options) {
    SCOPED_TRACE(option);
    auto words = SplitCommandLine(std::string("child-print-args ") + option);
    ASSERT_TRUE(words.has_value());
    ASSERT_FALSE(words->empty());
    EXPECT_EQ(words->front(), "child-print-args");
    EXPECT_EQ(Words(words->begin() + 1, words->end()), ArgumentsSeenBy(option));
  }
}

TEST(CommandLineWindows, QuotedArgumentsReachTheChildUnchanged) {
  const Words arguments = {"",      "plain", "two words",   " lead and trail ", "\"q\"",  "a\\b",
                           "end\\", "\\\"",  "a\\\\\"b",    "tab\there",        "%PATH%", "^&|<>",
                           "'",     "\"",    "\xe6\x97\xa5"};
  std::string option;
  for (const std::string& argument : arguments) option += QuoteArgument(argument) + " ";
  EXPECT_EQ(ArgumentsSeenBy(option), arguments);
  auto words = SplitCommandLine("child-print-args " + option);
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ(Words(words->begin() + 1, words->end()), arguments);
}

TEST(CommandLineWindows, TheProgramNameKeepsItsBackslashesAndAnOpenQuoteIsRefused) {
  EXPECT_EQ(SplitCommandLine("\"C:\\dir with space\\p.exe\" x"),
            (Words{"C:\\dir with space\\p.exe", "x"}));
  EXPECT_EQ(SplitCommandLine("C:\\p\\\"x y\" z"), (Words{"C:\\p\\x y", "z"}));
  EXPECT_EQ(SplitCommandLine("   "), Words{});
  EXPECT_FALSE(SplitCommandLine("\"open").has_value());
  EXPECT_FALSE(SplitCommandLine("p \"open").has_value());
}

}  // namespace
}  // namespace spawnlink
