// The event line of a child's text: CR, LF and backslash escaped, everything else as it is.
#include <string>

#include <gtest/gtest.h>

#include "EventLines.h"

namespace spawnlink::console {
namespace {

TEST(EventLines, TheChildsTextIsEscapedUnlessRaw) {
  struct Case {
    std::string text, escaped;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text \t $x", "plain text \t $x"},
      {"a\rb", "a\\rb"},
      {"a\nb", "a\\nb"},
      {"a\\b", "a\\\\b"},
      {"\\n", "\\\\n"},  // a backslash and an n stay two characters
      {"\r\n\\\r\n", "\\r\\n\\\\\\r\\n"},
      {"x\nExit[ExitCode:0]", "x\\nExit[ExitCode:0]"},
      {std::string("\0\x01\xe6\x97\xa5\x82", 6), std::string("\0\x01\xe6\x97\xa5\x82", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string line = "kept ";
    AppendChildText(line, c.text, false);
    EXPECT_EQ(line, "kept " + c.escaped);
    line = "kept ";
    AppendChildText(line, c.text, true);
    EXPECT_EQ(line, "kept " + c.text);
  }
}

TEST(EventLines, AGetTextLineIsOneLine) {
  std::string line = "left over";
  BuildGetTextLine(line, 42, "a\nb\r", false);
  EXPECT_EQ(line, "GetText[PrcessID:42]: a\\nb\\r\n");
  BuildGetTextLine(line, 7, "a\nb\r", true);
  EXPECT_EQ(line, "GetText[PrcessID:7]: a\nb\r\n");
}

}  // namespace
}  // namespace spawnlink::console
