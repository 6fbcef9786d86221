// libFuzzer target: SplitCommandLine against a reference, and QuoteArgument's round trip.
//
// The reference is a character-at-a-time state machine of the syntax in CommandLine.h:
// whitespace (space, tab, LF, CR, VT, FF) separates words; single quotes keep everything
// literally; double quotes keep spaces, and inside them a backslash escapes `"` and `\` only (any
// other backslash stays); outside quotes a backslash escapes the next character; a quote alone
// starts a word (so '' and "" are empty words); an open quote or a backslash at the end fails.
//
// Every input is split by both and the results must be equal. The same bytes are then read as
// words (each a length byte, 0-31, and that many bytes): QuoteArgument of each, joined by one
// or more blanks (chosen by the length byte's top bits), must split back into exactly those words.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spawnlink/CommandLine.h>

#include "Printable.h"

namespace {

using Words = std::vector<std::string>;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::optional<Words> ReferenceSplit(std::string_view line) {
  enum class State { kBetween, kWord, kSingle, kDouble, kDoubleBackslash, kBackslash };
  State state = State::kBetween;
  Words words;
  std::string word;
  for (char c : line) {
    switch (state) {
      case State::kBetween:
      case State::kWord:
        if (IsBlank(c)) {
          if (state == State::kWord) words.push_back(std::move(word));
          word.clear();
          state = State::kBetween;
        } else if (c == '\'') {
          state = State::kSingle;
        } else if (c == '"') {
          state = State::kDouble;
        } else if (c == '\\') {
          state = State::kBackslash;
        } else {
          word.push_back(c);
          state = State::kWord;
        }
        break;
      case State::kSingle:
        if (c == '\'') {
          state = State::kWord;
        } else {
          word.push_back(c);
        }
        break;
      case State::kDouble:
        if (c == '"') {
          state = State::kWord;
        } else if (c == '\\') {
          state = State::kDoubleBackslash;
        } else {
          word.push_back(c);
        }
        break;
      case State::kDoubleBackslash:
        if (c == '"' || c == '\\') {
          word.push_back(c);
          state = State::kDouble;
        } else {
          word.push_back('\\');
          word.push_back(c);
          state = State::kDouble;
        }
        break;
      case State::kBackslash:
        word.push_back(c);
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
               "command line mismatch: %s\n  line     \"%s\"\n  expected %s\n  got      %s\n", what,
               Printable(line).c_str(), Describe(expected).c_str(), Describe(got).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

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
  return 0;
}
