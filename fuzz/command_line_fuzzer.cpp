// libFuzzer target: SplitCommandLine against a reference, and QuoteArgument's round trip.
//
// The reference is a character-at-a-time state machine of the syntax in CommandLine.h:
// whitespace (space, tab, LF, CR, VT, FF) separates words; single quotes keep everything
// literally; double quotes keep spaces, and inside them a backslash escapes `"` and `\` only (any
// other backslash stays); outside quotes a backslash escapes the next character; a quote alone
// starts a word (so '' and "" are empty words); an open quote or a backslash at the end fails.
//
// The machine reads characters of the current code page, not bytes: a quote, a backslash or a
// blank is a character of one byte, and a longer character (in Shift-JIS one whose second byte is
// 0x5C, a backslash's) is text like any other. Its characters are those of AnsiCharLength, the
// walk that AnsiPos tests against mbrlen.
//
// Every input is split by both and the results must be equal. The same bytes are then read as
// words (each a length byte, 0-31, and that many bytes): QuoteArgument of each, joined by one
// or more blanks (chosen by the length byte's top bits), must split back into exactly those words.
// Both checks run in each code page: "C", Shift-JIS (ja_JP.SJIS) and UTF-8 (C.UTF-8), those of
// them that are installed.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spawnlink/CommandLine.h>

#include "AnsiPos.h"
#include "Printable.h"

namespace {

using Words = std::vector<std::string>;

// The character `c` is the byte `b` alone.
bool Is(std::string_view c, char b) {
  return c.size() == 1 && c[0] == b;
}

bool IsBlank(std::string_view c) {
  return Is(c, ' ') || Is(c, '\t') || Is(c, '\n') || Is(c, '\r') || Is(c, '\v') || Is(c, '\f');
}

std::optional<Words> ReferenceSplit(std::string_view line) {
  enum class State { kBetween, kWord, kSingle, kDouble, kDoubleBackslash, kBackslash };
  State state = State::kBetween;
  Words words;
  std::string word;
  for (std::size_t at = 0; at < line.size();) {
    const std::string_view c = line.substr(at, spawnlink::AnsiCharLength(line, at));
    at += c.size();
    switch (state) {
      case State::kBetween:
      case State::kWord:
        if (IsBlank(c)) {
          if (state == State::kWord) words.push_back(std::move(word));
          word.clear();
          state = State::kBetween;
        } else if (Is(c, '\'')) {
          state = State::kSingle;
        } else if (Is(c, '"')) {
          state = State::kDouble;
        } else if (Is(c, '\\')) {
          state = State::kBackslash;
        } else {
          word.append(c);
          state = State::kWord;
        }
        break;
      case State::kSingle:
        if (Is(c, '\'')) {
          state = State::kWord;
        } else {
          word.append(c);
        }
        break;
      case State::kDouble:
        if (Is(c, '"')) {
          state = State::kWord;
        } else if (Is(c, '\\')) {
          state = State::kDoubleBackslash;
        } else {
          word.append(c);
        }
        break;
      case State::kDoubleBackslash:
        if (!Is(c, '"') && !Is(c, '\\')) word.push_back('\\');
        word.append(c);
        state = State::kDouble;
        break;
      case State::kBackslash:
        word.append(c);
        state = State::kWord;
        break;
    }
  }
  if (state == State::kWord) words.push_back(std::move(word));
  if (state != State::kWord && state != State::kBetween) return std::nullopt;
  return words;
}

using spawnlink::fuzz::Printable;

std::string Describe(const std::optional<Words>& words) {
  if (!words) return "failure";
  std::string out = "[";
  for (std::size_t i = 0; i < words->size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + Printable((*words)[i]) + "\"";
  }
  return out + "]";
}

[[noreturn]] void Mismatch(const char* what, std::string_view line,
                           const std::optional<Words>& expected, const std::optional<Words>& got) {
  std::fprintf(stderr,
               "command line mismatch in LC_CTYPE %s: %s\n  line     \"%s\"\n  expected %s\n"
               "  got      %s\n",
               std::setlocale(LC_CTYPE, nullptr), what, Printable(line).c_str(),
               Describe(expected).c_str(), Describe(got).c_str());
  std::abort();
}

// Both checks in the current code page.
void Check(std::string_view input) {
  const std::optional<Words> expected = ReferenceSplit(input);
  const std::optional<Words> got = spawnlink::SplitCommandLine(input);
  if (expected != got) Mismatch("split differs from the reference", input, expected, got);

  static constexpr const char* kGaps[] = {" ", "\t", "  ", " \t\n "};
  Words words;
  std::string line;
  for (std::size_t at = 0; at < input.size();) {
    const unsigned head = static_cast<unsigned char>(input[at++]);
    const std::size_t length = std::min<std::size_t>(head & 31, input.size() - at);
    words.emplace_back(input.substr(at, length));
    at += length;
    if (words.size() > 1) line += kGaps[head >> 6];
    line += spawnlink::QuoteArgument(words.back());
  }
  const std::optional<Words> back = spawnlink::SplitCommandLine(line);
  if (back != words) Mismatch("quoted words do not split back", line, words, back);
}

// The code pages of the checks that are installed here, found once.
std::vector<const char*> CodePages() {
  std::vector<const char*> found;
  for (const char* name : {"C", "ja_JP.SJIS", "C.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr) found.push_back(name);
  }
  std::setlocale(LC_CTYPE, "C");
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<const char*> code_pages = CodePages();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const char* code_page : code_pages) {
    std::setlocale(LC_CTYPE, code_page);
    Check(input);
  }
  return 0;
}
