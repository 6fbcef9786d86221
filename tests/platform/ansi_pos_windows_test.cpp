// AnsiPos in a double-byte ANSI code page, against the system's own character walk (CharNextA):
// a match is found only where a character begins.
#include <windows.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "AnsiPos.h"

namespace spawnlink {
namespace {

bool DoubleByteCodePage() {
  CPINFO info{};
  return ::GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 2;
}

// 1-based position of the first match that begins a character by CharNextA's walk, or 0. The walk
// is restarted after each NUL, which CharNextA does not step over.
std::size_t Reference(const std::string& needle, const std::string& hay) {
  std::size_t at = 0;
  while (at < hay.size()) {
    if (hay.compare(at, needle.size(), needle) == 0) return at + 1;
    if (hay[at] == '\0') {
      ++at;
      continue;
    }
    at += static_cast<std::size_t>(::CharNextA(hay.c_str() + at) - (hay.c_str() + at));
  }
  return 0;
}

TEST(AnsiPosWindows, MatchesBeginOnlyWhereACharacterBegins) {
  if (!DoubleByteCodePage()) GTEST_SKIP() << "the ANSI code page is " << ::GetACP();
  struct Case {
    std::string needle;
    std::string hay;
    std::size_t expected;
  };
  // In code page 932, 0x82 and 0x95 lead a pair; '\\' (0x5C) and '@' (0x40) may be its second byte.
  const Case cases[] = {
      {"\\", "\x95\\x\\", 4},  // the first '\\' is inside a character
      {"@", "\x82@@", 3},
      {"\r\n", "\x82\xa0\r\n", 3},
      {"\r\n", "\x82\r\nx\r\n", 5},           // a lead byte takes whatever follows it
      {"\\", std::string("\x82\0\\", 3), 3},  // but never a NUL
      {"\x82\xa0", "a\x82\xa0", 2},
      {"\x82\xa0", "\x82\x82\xa0", 0},  // the only candidate begins on a second byte
      {"x", "\x82", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.hay));
    EXPECT_EQ(AnsiPos(c.needle, c.hay), c.expected);
    EXPECT_EQ(AnsiPos(c.needle, c.hay), Reference(c.needle, c.hay));
  }
  EXPECT_FALSE(AnsiSearchResumable("\r\n"));
  // Resuming at a character boundary finds what a search from the start would find after it.
  EXPECT_EQ(AnsiPosFrom("\\", "\x95\\x\\", 2), 4u);
}

// A lead byte that ends a text still arriving may begin a pair with the next byte: the walk does
// not decide it yet. Once the text is whole, it is a byte of its own.
TEST(AnsiPosWindows, ALastLeadByteOfATextStillArrivingWaits) {
  if (!DoubleByteCodePage()) GTEST_SKIP() << "the ANSI code page is " << ::GetACP();
  EXPECT_EQ(AnsiCharStart("a\x82", 0, 1, true), std::string_view::npos);
  EXPECT_EQ(AnsiCharStart("a\x82", 0, 1, false), 1u);
  EXPECT_EQ(AnsiCharStart("a\x82\xa0", 0, 2, true), 1u);
  EXPECT_EQ(AnsiCharStart("a\x82\xa0", 0, 0, true), 0u);
}

}  // namespace
}  // namespace spawnlink
