#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "AnsiPos.h"

using spawnlink::AnsiPos;
using spawnlink::AnsiPosFrom;
using spawnlink::AnsiSearchResumable;
using namespace std::string_literals;

namespace {

// Switches LC_CTYPE for one test; false when the locale is not installed.
class CtypeLocale {
 public:
  ~CtypeLocale() { std::setlocale(LC_CTYPE, "C"); }
  bool Use(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (std::setlocale(LC_CTYPE, name) != nullptr) return true;
    }
    return false;
  }
};

struct Case {
  std::string substr;
  std::string s;
  std::size_t from;
  std::size_t expected;
};

void ExpectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiPosFrom(c.substr, c.s, c.from), c.expected)
        << "substr size " << c.substr.size() << ", s size " << c.s.size() << ", from " << c.from;
  }
}

}  // namespace

TEST(AnsiPos, SingleByteCodePageSearchesEveryByte) {
  CtypeLocale locale;
  ASSERT_TRUE(locale.Use({"C"}));
  ExpectAll({
      {"\n", "a\0b\nc"s, 0, 4},  // a NUL hides nothing after it
      {"\0"s, "ab\0c"s, 0, 3},
      {"\r\n", "x\r\ny\r\n", 0, 2},
      {"\r\n", "x\r\ny\r\n", 2, 5},  // the position counts from the start of S
      {"\x81", "\xE3\x81\x82", 0, 2},
      {"", "abc", 0, 0},
      {"abc", "ab", 0, 0},
      {"c", "abc", 3, 0},
      {"c", "abc", 9, 0},
  });
  EXPECT_EQ(AnsiPos("lo", "hello"), 4u);
  EXPECT_TRUE(AnsiSearchResumable("\x81"));
}

TEST(AnsiPos, Utf8MatchesBeginOnCharacterBoundaries) {
  CtypeLocale locale;
  if (!locale.Use({"C.UTF-8", "C.utf8", "en_US.UTF-8"})) GTEST_SKIP() << "no UTF-8 locale";
  const std::string a = "\xE3\x81\x82";  // one three-byte character
  ExpectAll({
      {"\x81\x82", a, 0, 0},       // trail bytes of a character are no match
      {"\x81", a + "\x81", 0, 4},  // a stray continuation byte is a character of its own
      {a, "x" + a, 0, 2},
      {a, "\xE3" + a, 0, 2},  // an invalid sequence counts as one byte
      {"\x81", a + "\x81", 3, 4},
      {"\n", a + "\0\n"s, 0, 5},
  });
  EXPECT_TRUE(AnsiSearchResumable("\r\n"));
  EXPECT_FALSE(AnsiSearchResumable("\x81"));
}

TEST(AnsiPos, ShiftJisTrailByteIsNoMatch) {
  CtypeLocale locale;
  if (!locale.Use({"ja_JP.SJIS", "ja_JP.sjis", "ja_JP.Shift_JIS", "ja_JP.SHIFT_JIS"})) {
    GTEST_SKIP() << "no Shift-JIS locale installed";
  }
  // 0x83 0x5C is one character whose trail byte is '\'; 0x81 0x40 ends in '@'.
  ExpectAll({
      {"\\", "\x83\x5C\\", 0, 3},
      {"@", "\x81\x40@", 0, 3},
      {"@", "@\x81\x40", 0, 1},
  });
  EXPECT_FALSE(AnsiSearchResumable("@"));
}
