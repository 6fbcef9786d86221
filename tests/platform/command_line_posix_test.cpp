#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "ChildIo.h"

using Words = std::vector<std::string>;

namespace {

// Shift-JIS bytes of 表 and ソ: each ends in 0x5C, which is also a backslash.
const std::string kHyo = "\x95\x5C";
const std::string kSo = "\x83\x5C";

// LC_CTYPE is the Shift-JIS locale while this lives (ok() says whether it is installed), "C" after.
class ShiftJisCtype {
 public:
  ShiftJisCtype() : ok_(std::setlocale(LC_CTYPE, "ja_JP.SJIS") != nullptr) {}
  ~ShiftJisCtype() { std::setlocale(LC_CTYPE, "C"); }
  ShiftJisCtype(const ShiftJisCtype&) = delete;
  ShiftJisCtype& operator=(const ShiftJisCtype&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace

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

TEST(SplitCommandLine, AShiftJisCharacterEndingIn0x5CIsNoBackslash) {
  const ShiftJisCtype sjis;
  if (!sjis.ok()) GTEST_SKIP() << "no ja_JP.SJIS locale (localedef -i ja_JP -f SHIFT_JIS)";
  struct Case {
    std::string line;
    Words words;
  };
  const Case cases[] = {
      {"printf '[%s]\\n' " + kHyo + " b", {"printf", "[%s]\\n", kHyo, "b"}},
      {kHyo + " " + kSo, {kHyo, kSo}},
      {"\"a " + kHyo + "\" b", {"a " + kHyo, "b"}},  // no \" inside the quotes
      {"\"" + kSo + "\\\\\" b", {kSo + "\\", "b"}},  // a real \\ after it still escapes
      {"\\" + kHyo + " b", {kHyo, "b"}},             // an escape takes the whole character
      {kHyo + "\\ b", {kHyo + " b"}},                // a real backslash after it escapes
      {"'" + kHyo + "' " + kSo + "'x'", {kHyo, kSo + "x"}},
  };
  for (const Case& c : cases) {
    auto words = spawnlink::SplitCommandLine(c.line);
    ASSERT_TRUE(words.has_value()) << c.line;
    EXPECT_EQ(*words, c.words) << c.line;
  }
  // Its 0x5C escapes nothing: the quote after it closes, a backslash after it is a trailing one.
  EXPECT_FALSE(spawnlink::SplitCommandLine("\"" + kHyo + "\"\"").has_value());
  EXPECT_FALSE(spawnlink::SplitCommandLine("a " + kHyo + "\\").has_value());
}

TEST(QuoteArgument, ShiftJisArgumentsReachARealChildUnchanged) {
  const ShiftJisCtype sjis;
  if (!sjis.ok()) GTEST_SKIP() << "no ja_JP.SJIS locale (localedef -i ja_JP -f SHIFT_JIS)";
  const Words arguments = {"a " + kHyo, "b c", kSo, kHyo + "'" + kSo, "\\" + kHyo + "\\", ""};
  std::string line = "child-print-args";  // found beside this test program
  std::string expected;
  for (const std::string& argument : arguments) {
    line += " " + spawnlink::QuoteArgument(argument);
    expected += argument + "\r\n";
  }
  // As a user types them: unquoted, in double quotes, escaped.
  line += " " + kHyo + " \"" + kSo + " x\" \\" + kHyo;
  expected += kHyo + "\r\n" + kSo + " x\r\n" + kHyo + "\r\n";
  spawnlink::testing::Child child;
  ASSERT_FALSE(spawnlink::testing::StartChild(line, child));
  EXPECT_EQ(spawnlink::testing::ReadAll(child.output.parent.get()), expected);
  EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(-1)), spawnlink::os::WaitResult::Ended);
  EXPECT_EQ(child.process->ExitCode(), 0u);
}
