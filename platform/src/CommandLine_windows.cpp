// Command-line words on Windows, by the rules the C runtime of a Windows program uses to build its
// argv from the one command line it is started with.
//
// The program name (the first word) ends at the first space or tab, or inside double quotes at the
// next double quote; backslashes are plain characters in it. In the other words, whitespace
// (space, tab) separates words outside double quotes; 2n backslashes before a double quote give n
// backslashes and the quote opens or closes quoting; 2n+1 backslashes before one give n
// backslashes and a literal quote; inside quotes, two double quotes give one literal quote;
// backslashes before anything else are plain. Nothing is ever expanded.
//
// Like the runtime, the line is walked a character at a time in the ANSI code page
// (AnsiCharLength): only a byte that is a character of its own is a backslash, a quote or a blank,
// never the second byte of a double-byte character (0x5C is both in code page 932).
#include <spawnlink/CommandLine.h>

#include "AnsiPos.h"

namespace spawnlink {
namespace {

// The character at `at` of `text` is the byte `c` alone.
bool Is(std::string_view text, std::size_t at, char c) {
  return text[at] == c && AnsiCharLength(text, at) == 1;
}

bool IsBlank(std::string_view text, std::size_t at) {
  return Is(text, at, ' ') || Is(text, at, '\t');
}

}  // namespace

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = line.size();
  // Appends the character at `at` to `word` and gives the position after it.
  const auto take = [&](std::string& word, std::size_t at) {
    const std::size_t length = AnsiCharLength(line, at);
    word.append(line.substr(at, length));
    return at + length;
  };
  while (i < n && IsBlank(line, i)) ++i;
  if (i == n) return words;

  // The program name.
  std::string program;
  bool quoted = false;
  while (i < n && (quoted || !IsBlank(line, i))) {
    if (Is(line, i, '"')) {
      quoted = !quoted;
      ++i;
    } else {
      i = take(program, i);
    }
  }
  if (quoted) return std::nullopt;
  words.push_back(std::move(program));

  for (;;) {
    while (i < n && IsBlank(line, i)) ++i;
    if (i == n) break;
    std::string word;
    quoted = false;
    while (i < n && (quoted || !IsBlank(line, i))) {
      if (Is(line, i, '\\')) {
        std::size_t slashes = 0;
        while (i < n && Is(line, i, '\\')) {
          ++slashes;
          ++i;
        }
        if (i < n && Is(line, i, '"')) {
          word.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            word += '"';
            ++i;
          }
        } else {
          word.append(slashes, '\\');
        }
        continue;
      }
      if (Is(line, i, '"')) {
        if (quoted && i + 1 < n && Is(line, i + 1, '"')) {
          word += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      i = take(word, i);
    }
    if (quoted) return std::nullopt;
    words.push_back(std::move(word));
  }
  return words;
}

std::string QuoteArgument(std::string_view argument) {
  // Newlines and vertical tabs are not separators, but quoting them too costs nothing. None of
  // these bytes is ever the second byte of a double-byte character, so the search may be bytewise.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t slashes = 0;
  for (std::size_t i = 0; i < argument.size();) {
    const std::size_t length = AnsiCharLength(argument, i);
    if (length == 1 && argument[i] == '\\') {
      ++slashes;
      ++i;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped with one more.
    quoted.append(length == 1 && argument[i] == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    quoted.append(argument.substr(i, length));
    i += length;
  }
  // Backslashes before the closing quote are doubled so that it stays a closing quote.
  quoted.append(slashes * 2, '\\');
  quoted += '"';
  return quoted;
}

}  // namespace spawnlink
