// Command-line words on Windows: our splitting and quoting against the argv a real Windows
// program builds from the same line (child-print-args writes each of its arguments back).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "ChildArguments.h"

namespace spawnlink {
namespace {

using Words = std::vector<std::string>;
using testing::ExpectQuotedArgumentsReachTheChild;
using testing::ExpectSplitAsTheChildDoes;

TEST(CommandLineWindows, SplittingAgreesWithTheChildsRuntime) {
  const char* options[] = {
      "a b\tc",    "\"a b\" c",       "a\\b c\\",     "a\\\\\"b c\" d",
      "a\\\"b",    "a\\\\\\\"b",      "\"a\"\"b\" c", "\"\" x",
      "x\"y z\"w", "  lead  trail  ", "\"a\\\\\" b",  "'single' \"\"\"x\"",
  };
  // ExpectSplitAsTheChildDoes compares SplitCommandLine's words with the argv the child builds.
  // The cases cover backslashes before quotes, doubled quotes and empty quoted words.
  for (const char* option : options) ExpectSplitAsTheChildDoes(option);
}

TEST(CommandLineWindows, QuotedArgumentsReachTheChildUnchanged) {
  const Words arguments = {"",      "plain", "two words",   " lead and trail ", "\"q\"",  "a\\b",
                           "end\\", "\\\"",  "a\\\\\"b",    "tab\there",        "%PATH%", "^&|<>",
                           "'",     "\"",    "\xe6\x97\xa5"};
  // Each argument is quoted and must come back unchanged from the child. The set includes empty,
  // trailing-backslash, cmd-special and non-ASCII UTF-8 strings.
  ExpectQuotedArgumentsReachTheChild(arguments);
}

TEST(CommandLineWindows, TheProgramNameKeepsItsBackslashesAndAnOpenQuoteIsRefused) {
  EXPECT_EQ(SplitCommandLine("\"C:\\dir with space\\p.exe\" x"),
            (Words{"C:\\dir with space\\p.exe", "x"}));
  // A backslash in the first word is literal even before a quote, so the quote still opens a run
  // that joins the word.
  EXPECT_EQ(SplitCommandLine("C:\\p\\\"x y\" z"), (Words{"C:\\p\\x y", "z"}));
  EXPECT_EQ(SplitCommandLine("   "), Words{});
  // An unclosed quote gives no result rather than a partial split, whether it is in the first word
  // or a later one.
  EXPECT_FALSE(SplitCommandLine("\"open").has_value());
  EXPECT_FALSE(SplitCommandLine("p \"open").has_value());
}

}  // namespace
}  // namespace spawnlink
