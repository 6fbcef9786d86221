#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

using Words = std::vector<std::string>;

TEST(SplitCommandLine, SplitsWordsQuotesAndEscapes) {
  struct Case {
    std::string line;
    Words words;
  };
  const Case cases[] = {
      {"a b  c", {"a", "b", "c"}},
      {"  lead\ttab\nline  ", {"lead", "tab", "line"}},
      {"'a b' c", {"a b", "c"}},
      {"'a\\b \"c\"'", {"a\\b \"c\""}},  // single quotes keep everything
      {"\"a b\"", {"a b"}},
      {"\"q\\\"b\\\\s\\d\"", {"q\"b\\s\\d"}},    // in double quotes only \" and \\ escape
      {"a\\ b \\'c \\\\", {"a b", "'c", "\\"}},  // outside quotes \ escapes anything
      {"x'y'\"z\"w", {"xyzw"}},                  // quoted parts join one word
      {"'' a \"\"", {"", "a", ""}},              // empty quotes are empty words
      {"$HOME * `id` $(id) ~", {"$HOME", "*", "`id`", "$(id)", "~"}},  // never expanded
      {"\xE3\x81\x82 '\x83\x5C'", {"\xE3\x81\x82", "\x83\x5C"}},
      {"prog ", {"prog"}},  // the runner always appends a space and the option
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) {
    auto words = spawnlink::SplitCommandLine(c.line);
    ASSERT_TRUE(words.has_value()) << c.line;
    EXPECT_EQ(*words, c.words) << c.line;
  }
}

TEST(SplitCommandLine, RejectsOpenQuotesAndATrailingBackslash) {
  for (const char* line : {"'open", "a \"open", "\"ends in escape\\\"", "trailing\\", "'a''b"}) {
    EXPECT_FALSE(spawnlink::SplitCommandLine(line).has_value()) << line;
  }
}

TEST(QuoteArgument, EveryArgumentComesBackUnchanged) {
  const Words awkward = {"",
                         "plain",
                         "with space",
                         "$HOME",
                         "*",
                         "a'b",
                         "'",
                         "''",
                         "\"",
                         "\\",
                         "back\\slash",
                         "tab\there",
                         "new\nline",
                         "\xE3\x81\x82\x83\x5C\xFF",
                         "-n",
                         "a b 'c' \"d\" \\e"};
  std::string line = "prog";
  for (const std::string& argument : awkward) {
    auto words = spawnlink::SplitCommandLine(spawnlink::QuoteArgument(argument));
    ASSERT_TRUE(words.has_value()) << argument;
    EXPECT_EQ(*words, Words{argument});
    line += " " + spawnlink::QuoteArgument(argument);
  }
  Words expected = {"prog"};
  expected.insert(expected.end(), awkward.begin(), awkward.end());
  EXPECT_EQ(spawnlink::SplitCommandLine(line), expected);
}
