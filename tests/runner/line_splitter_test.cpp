#include <clocale>
#include <random>
#include <string>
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

}  // namespace
}  // namespace spawnlink
