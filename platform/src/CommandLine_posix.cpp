// Command-line words on POSIX, split without a shell (see CommandLine.h for the syntax). The line
// is walked a character at a time in the current LC_CTYPE code page (AnsiCharLength), so that a
// quote, a backslash or a blank is a byte that stands for itself, never the second byte of a
// double-byte character (0x5C is both in Shift-JIS).
#include <spawnlink/CommandLine.h>

#include "AnsiPos.h"

namespace spawnlink {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // a quote alone starts a word, so '' is an empty argument
  std::size_t i = 0;
  const std::size_t n = line.size();
  // Appends the character at `at` to the word and gives the position after it.
  const auto take = [&](std::size_t at) {
    const std::size_t length = AnsiCharLength(line, at);
    word.append(line.substr(at, length));
    return at + length;
  };
  // The character at `at` is the byte `c` alone.
  const auto is = [&](std::size_t at, char c) {
    return line[at] == c && AnsiCharLength(line, at) == 1;
  };
  while (i < n) {
    if (AnsiCharLength(line, i) == 1 && IsSpace(line[i])) {
      if (in_word) {
        words.push_back(std::move(word));
        word.clear();
        in_word = false;
      }
      ++i;
      continue;
    }
    in_word = true;
    if (is(i, '\'')) {
      for (++i;; i = take(i)) {
        if (i >= n) return std::nullopt;
        if (is(i, '\'')) break;
      }
      ++i;
    } else if (is(i, '"')) {
      ++i;
      for (;;) {
        if (i >= n) return std::nullopt;
        if (is(i, '"')) {
          ++i;
          break;
        }
        if (is(i, '\\') && i + 1 < n && (is(i + 1, '"') || is(i + 1, '\\'))) {
          word.push_back(line[i + 1]);
          i += 2;
          continue;
        }
        i = take(i);
      }
    } else if (is(i, '\\')) {
      if (i + 1 >= n) return std::nullopt;
      i = take(i + 1);
    } else {
      i = take(i);
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::string QuoteArgument(std::string_view argument) {
  // Single quotes keep everything; a single quote itself is closed, escaped and reopened.
  std::string quoted = "'";
  for (std::size_t i = 0; i < argument.size();) {
    const std::size_t length = AnsiCharLength(argument, i);
    if (length == 1 && argument[i] == '\'') {
      quoted += "'\\''";
    } else {
      quoted.append(argument.substr(i, length));
    }
    i += length;
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace spawnlink
