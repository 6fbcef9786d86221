#pragma once
// Command-line words: splitting a line into argv without a shell, and quoting one argument so
// that it comes back unchanged.
//
// Syntax: whitespace separates words; single quotes keep everything literally; double quotes keep
// spaces, and inside them a backslash escapes `"` and `\` only; outside quotes a backslash
// escapes the next character. Nothing is ever expanded (no variables, globs or commands).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spawnlink::os {

// The words of `line`, or nothing when a quote is left open or a backslash ends the line.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line);

// `argument` written so that the platform's command-line parsing yields it as one word unchanged
// (empty strings included).
std::string QuoteArgument(std::string_view argument);

}  // namespace spawnlink::os
