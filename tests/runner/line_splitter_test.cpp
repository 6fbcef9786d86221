#include <clocale>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AnsiPos.h"
#include "LineSplitter.h"

namespace spawnlink {
namespace {

using namespace std::string_literals;

struct Cut {
  std::vector<std::string> lines;
  std::string remainder;
};

// Appends `input` to one buffer in pieces of the given sizes (the rest in one piece), cutting
// after each; with `rebase`, the unfinished line is moved to the front of a fresh buffer after
// every piece, as a reader that hands its lines away does.
Cut Feed(const std::string& input, const std::string& separator,
         const std::vector<std::size_t>& pieces = {}, bool rebase = false) {
  LineSplitter splitter;
  std::string buffer;
  Cut cut;
  auto add = [&](std::string_view piece) {
    buffer.append(piece);
    std::vector<LineSplitter::Span> spans;
    splitter.Cut(buffer, separator, spans);
    for (const auto& span : spans) cut.lines.push_back(buffer.substr(span.offset, span.length));
    if (rebase) {
      buffer.erase(0, splitter.LineStart());
      splitter.Rebase();
    }
  };
  std::size_t at = 0;
  for (std::size_t piece : pieces) {
    add(std::string_view(input).substr(at, piece));
    at += piece;
  }
  add(std::string_view(input).substr(at));
  cut.remainder = buffer.substr(splitter.LineStart());
  return cut;
}

struct Case {
  const char* name;
  std::string separator;
  std::string input;
  std::vector<std::string> lines;
  std::string remainder;
};

TEST(LineSplitter, CutsAtEachSeparator) {
  const Case cases[] = {
      {"crlf", "\r\n", "a\r\nb\r\n", {"a", "b"}, ""},
      {"empty line and remainder", "\r\n", "a\r\n\r\nb", {"a", ""}, "b"},
      {"bare lf is not crlf", "\r\n", "a\nb\n", {}, "a\nb\n"},
      {"lf", "\n", "a\nb\r\nc", {"a", "b\r"}, "c"},
      {"cr", "\r", "a\rb\r", {"a", "b"}, ""},
      {"lflf", "\n\n", "a\n\nb\nc\n\n\n", {"a", "b\nc"}, "\n"},
      {"lfcr", "\n\r", "a\n\rb\r\nc", {"a"}, "b\r\nc"},
      {"nul is an ordinary byte", "\r\n", "a\0b\r\nc\r\n"s, {"a\0b"s, "c"}, ""},
      {"no separator", "\r\n", "abc", {}, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Cut cut = Feed(c.input, c.separator);
    EXPECT_EQ(cut.lines, c.lines);
    EXPECT_EQ(cut.remainder, c.remainder);
  }
}

// The lines of `input` cut by `rules` when the bytes arrive in two pieces, the first `split`
// bytes long, and the stream then ends (Finish); the unfinished line at the end is the last line.
std::vector<std::string> FeedAndFinish(const std::string& input, const LineSplitter::Rules& rules,
                                       std::size_t split) {
  LineSplitter splitter;
  std::string buffer;
  std::vector<LineSplitter::Span> spans;
  buffer.append(input, 0, split);
  splitter.Cut(buffer, rules, spans);
  buffer.append(input, split);
  splitter.Cut(buffer, rules, spans);
  splitter.Finish(buffer, rules, spans);
  std::vector<std::string> lines;
  for (const auto& span : spans) lines.push_back(buffer.substr(span.offset, span.length));
  if (splitter.LineStart() < buffer.size()) lines.push_back(buffer.substr(splitter.LineStart()));
  return lines;
}

struct RulesCase {
  const char* name;
  LineSplitter::Rules rules;
  std::string input;
  std::vector<std::string> lines;  // the unfinished line at the end last
};

// Every case gives the same lines wherever the bytes are cut into two pieces.
void ExpectLinesAtEverySplit(const RulesCase& c) {
  SCOPED_TRACE(c.name);
  for (std::size_t split = 0; split <= c.input.size(); ++split) {
    EXPECT_EQ(FeedAndFinish(c.input, c.rules, split), c.lines) << "split after " << split;
  }
}

TEST(LineSplitter, CROrNotBeforeLF) {
  const LineSplitter::Rules crlf_or_lf{"\n", true};
  const LineSplitter::Rules lf{"\n"};
  const LineSplitter::Rules crlf{"\r\n"};
  const RulesCase cases[] = {
      {"crlf or lf: crlf", crlf_or_lf, "a\r\nb\r\n", {"a", "b"}},
      {"crlf or lf: mixed", crlf_or_lf, "a\nb\r\nc\n", {"a", "b", "c"}},
      {"crlf or lf: empty lines", crlf_or_lf, "\r\n\n\r\n", {"", "", ""}},
      {"crlf or lf: cr elsewhere stays", crlf_or_lf, "a\rb\n\rc\n", {"a\rb", "\rc"}},
      {"crlf or lf: only the last cr goes", crlf_or_lf, "a\r\r\n", {"a\r"}},
      {"crlf or lf: lfcr", crlf_or_lf, "a\n\rb\n", {"a", "\rb"}},
      {"crlf or lf: a last lone cr stays", crlf_or_lf, "a\nb\r", {"a", "b\r"}},
      {"crlf or lf: only a cr", crlf_or_lf, "\r", {"\r"}},
      {"crlf or lf: nul before cr lf", crlf_or_lf, "a\0\r\n"s, {"a\0"s}},
      {"lf keeps the cr", lf, "a\r\nb\n", {"a\r", "b"}},
      {"crlf ignores a bare lf", crlf, "a\nb\r\n", {"a\nb"}},
  };
  for (const RulesCase& c : cases) ExpectLinesAtEverySplit(c);
}

TEST(LineSplitter, ALineAtTheMaximumLengthIsCutThere) {
  const RulesCase cases[] = {
      {"cut and rest", {"\n", false, 4}, "abcdefghij\nk\n", {"abcd", "efgh", "ij", "k"}},
      {"exactly the maximum, then the separator",
       {"\n", false, 4},
       "abcd\nefgh\n",
       {"abcd", "efgh"}},
      {"the separator one byte late", {"\n", false, 4}, "abcde\n", {"abcd", "e"}},
      {"a two-byte separator at the maximum", {"\r\n", false, 3}, "abc\r\nd", {"abc", "d"}},
      {"cr lf right after the maximum", {"\n", true, 3}, "abc\r\nd\n", {"abc", "d"}},
      {"cr at the maximum, no lf", {"\n", true, 3}, "abc\rd\n", {"abc", "\rd"}},
      {"the end cuts too", {"\r\n", false, 2}, "abcde", {"ab", "cd", "e"}},
      {"the end, just past the maximum", {"\n\n", false, 3}, "abcd", {"abc", "d"}},
      {"a maximum of one", {"\n", false, 1}, "ab\n", {"a", "b"}},
      {"no maximum", {"\n", false, 0}, std::string(5000, 'x') + "\n", {std::string(5000, 'x')}},
  };
  for (const RulesCase& c : cases) ExpectLinesAtEverySplit(c);
}

TEST(LineSplitter, BytesTakenOutOfTheLineCountTowardsTheMaximum) {
  LineSplitter splitter;
  std::vector<LineSplitter::Span> spans;
  const LineSplitter::Rules rules{"\n", false, 5};
  splitter.Carried(3);  // "xyz" is held elsewhere
  const std::string buffer = "abcdefg";
  splitter.Cut(buffer, rules, spans);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(buffer.substr(spans[0].offset, spans[0].length), "ab");
  // The carried bytes went with the first line: the rest may be as long as the maximum.
  splitter.Finish(buffer, rules, spans);
  EXPECT_EQ(spans.size(), 1u);
  EXPECT_EQ(buffer.substr(splitter.LineStart()), "cdefg");
}

TEST(LineSplitter, FindsASeparatorSplitAcrossPieces) {
  const Cut cut = Feed("a\r\nb\r\n", "\r\n", {2, 1});  // "a\r" | "\n" | "b\r\n"
  EXPECT_EQ(cut.lines, (std::vector<std::string>{"a", "b"}));
  const Cut lflf = Feed("x\n\ny", "\n\n", {2});  // "x\n" | "\ny"
  EXPECT_EQ(lflf.lines, std::vector<std::string>{"x"});
  EXPECT_EQ(lflf.remainder, "y");
}

void ExpectAnyChunkingGivesTheSameLines(const std::string& alphabet) {
  std::mt19937 random(12345);
  for (const std::string separator : {"\r\n", "\n", "\n\n", "\n\r"}) {
    for (int round = 0; round < 200; ++round) {
      std::string input;
      const int length = static_cast<int>(random() % 64);
      for (int i = 0; i < length; ++i) input += alphabet[random() % alphabet.size()];
      std::vector<std::size_t> pieces;
      for (std::size_t left = input.size(); left > 0;) {
        const std::size_t piece = 1 + random() % left;
        pieces.push_back(piece);
        left -= piece;
      }
      const Cut whole = Feed(input, separator);
      for (bool rebase : {false, true}) {
        const Cut chunked = Feed(input, separator, pieces, rebase);
        ASSERT_EQ(chunked.lines, whole.lines) << "round " << round << " rebase " << rebase;
        ASSERT_EQ(chunked.remainder, whole.remainder) << "round " << round << " rebase " << rebase;
      }
      // Joining the lines with the separator and adding the remainder gives back the input.
      std::string joined;
      for (const std::string& line : whole.lines) joined += line + separator;
      ASSERT_EQ(joined + whole.remainder, input);
    }
  }
}

TEST(LineSplitter, AnyChunkingGivesTheSameLines) {
  ExpectAnyChunkingGivesTheSameLines("ab\r\n\0"s);
}

TEST(LineSplitter, AnyChunkingGivesTheSameLinesInAMultibyteCodePage) {
  // In Shift-JIS a match must begin on a character boundary, so the search walks characters
  // from the start of each line instead of resuming where it stopped.
  struct Ctype {
    bool set = std::setlocale(LC_CTYPE, "ja_JP.sjis") || std::setlocale(LC_CTYPE, "ja_JP.SJIS");
    ~Ctype() { std::setlocale(LC_CTYPE, "C"); }
  } ctype;
  if (!ctype.set) GTEST_SKIP() << "no Shift-JIS locale here";
  ASSERT_FALSE(AnsiSearchResumable("\r\n"));
  ExpectAnyChunkingGivesTheSameLines("a\x82\xa0\r\n"s);
}

TEST(LineSplitter, TheMaximumLengthKeepsCharactersWholeInShiftJIS) {
  struct Ctype {
    bool set = std::setlocale(LC_CTYPE, "ja_JP.sjis") || std::setlocale(LC_CTYPE, "ja_JP.SJIS");
    ~Ctype() { std::setlocale(LC_CTYPE, "C"); }
  } ctype;
  if (!ctype.set) GTEST_SKIP() << "no Shift-JIS locale here";
  const std::string a = "\x82\xa0";  // one character, two bytes
  const RulesCase cases[] = {
      {"a character across the maximum goes to the next line",
       {"\r\n", false, 2},
       "x" + a + a + "\r\n",
       {"x", a, a}},
      {"characters that fit", {"\r\n", false, 4}, a + a + a + "y", {a + a, a + "y"}},
      {"the end", {"\n", false, 3}, a + a + a, {a, a, a}},
      // 0x0D is never a trail byte, so a CR after a character goes with the LF.
      {"cr lf after a character", {"\n", true, 0}, a + "\r\n" + a + "\n", {a, a}},
      {"cr lf and the maximum", {"\n", true, 3}, "x" + a + "\r\n" + a + a, {"x" + a, a, a}},
  };
  for (const RulesCase& c : cases) ExpectLinesAtEverySplit(c);
}

TEST(LineSplitter, ACharacterLongerThanTheMaximumIsCutAndItsRestBeginsALine) {
  // In UTF-8 "\x81" is also the last byte of U+3041 (e3 81 81): inside it no separator begins,
  // but once a maximum of one byte has cut the character, its rest begins lines of its own.
  struct Ctype {
    bool set = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    ~Ctype() { std::setlocale(LC_CTYPE, "C"); }
  } ctype;
  if (!ctype.set) GTEST_SKIP() << "no UTF-8 locale here";
  const RulesCase cases[] = {
      {"the rest of the character holds separators",
       {"\x81", false, 1},
       "\xe3\x81\x81y",
       {"\xe3", "", "", "y"}},
      {"a two-byte separator in the rest",
       {"\x81\x81", false, 1},
       "a\xe3\x81\x81",
       {"a", "\xe3", ""}},
      {"the character fits", {"\x81", false, 3}, "\xe3\x81\x81\x81y", {"\xe3\x81\x81", "y"}},
  };
  for (const RulesCase& c : cases) ExpectLinesAtEverySplit(c);
}

TEST(LineSplitter, ASeparatorInsideACharacterStillArrivingWaitsForItsEnd) {
  // In UTF-8, "\x81" is also the middle byte of U+3043 (e3 81 83). Cut after "x\xe3\x81" it
  // cannot be told yet whether the separator is there; the end of the character, or of the
  // stream, tells.
  struct Ctype {
    bool set = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    ~Ctype() { std::setlocale(LC_CTYPE, "C"); }
  } ctype;
  if (!ctype.set) GTEST_SKIP() << "no UTF-8 locale here";
  struct Ending {
    const char* name;
    std::string rest;  // what follows "x\xe3\x81"
    std::vector<std::string> lines;
    std::string remainder;
  };
  const Ending endings[] = {
      {"the character completes", "\x83", {}, "x\xe3\x81\x83"},
      {"an invalid sequence", "y", {"x\xe3"}, "y"},
      {"the stream ends", "", {"x\xe3"}, ""},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    LineSplitter splitter;
    std::string buffer = "x\xe3\x81";
    std::vector<LineSplitter::Span> spans;
    splitter.Cut(buffer, "\x81", spans);
    EXPECT_TRUE(spans.empty());
    buffer += e.rest;
    if (e.rest.empty()) {
      splitter.Finish(buffer, "\x81", spans);
    } else {
      splitter.Cut(buffer, "\x81", spans);
    }
    std::vector<std::string> lines;
    for (const auto& span : spans) lines.push_back(buffer.substr(span.offset, span.length));
    EXPECT_EQ(lines, e.lines);
    EXPECT_EQ(buffer.substr(splitter.LineStart()), e.remainder);
  }
}

// An unfinished line's text is shown up to its last whole character: the first bytes of one still
// arriving wait for the rest, as at the maximum length.
TEST(LineSplitter, WholeCharactersLeaveOutACharacterStillArriving) {
  struct Ctype {
    bool set;
    explicit Ctype(std::initializer_list<const char*> names) : set(false) {
      for (const char* name : names) set = set || std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~Ctype() { std::setlocale(LC_CTYPE, "C"); }
  };
  {
    const Ctype ctype({"C.UTF-8"});
    if (!ctype.set) GTEST_SKIP() << "no UTF-8 locale here";
    // Each character cut after each of its bytes, alone and after other text.
    for (const std::string character : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) {
      for (const std::string before : {"", "caf", "\xc3\xa9"}) {
        for (std::size_t bytes = 1; bytes <= character.size(); ++bytes) {
          const std::string text = before + character.substr(0, bytes);
          SCOPED_TRACE(::testing::PrintToString(text));
          const std::size_t whole = bytes == character.size() ? text.size() : before.size();
          EXPECT_EQ(LineSplitter::WholeCharacters(text), whole);
        }
      }
    }
    const std::pair<std::string, std::size_t> others[] = {
        {"", 0},           {"abc", 3}, {"a\xc3x", 3},  // an invalid sequence is single bytes
        {"a\xa9", 2},                                  // so is a trail byte without its lead
        {"a\xc3\r", 3},                                // a CR is never inside a character
        {"a\xe2\x82y", 4},                             // nor is an ASCII byte in UTF-8
    };
    for (const auto& [text, whole] : others) {
      SCOPED_TRACE(::testing::PrintToString(text));
      EXPECT_EQ(LineSplitter::WholeCharacters(text), whole);
    }
  }
  {
    // Single bytes: every byte is a whole character.
    const Ctype ctype({"C"});
    EXPECT_EQ(LineSplitter::WholeCharacters("caf\xc3"), 4u);
  }
  const Ctype sjis({"ja_JP.sjis", "ja_JP.SJIS"});
  if (!sjis.set) GTEST_SKIP() << "no Shift-JIS locale here";
  // 0x95 0x5C is one character whose second byte is also a backslash; 0x82 0xA0 another.
  const std::pair<std::string, std::size_t> cases[] = {
      {"a\x95", 1},        {"a\x95\x5c", 3},        {"\x82", 0},
      {"\x82\xa0\x82", 2}, {"\x82\xa0\x95\x5c", 4}, {"\x5c\x95", 1},
  };
  for (const auto& [text, whole] : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(LineSplitter::WholeCharacters(text), whole);
  }
}

}  // namespace
}  // namespace spawnlink
