#pragma once
/// @file
/// Command lines as the component reads them: the words of a line, and quoting one argument so
/// that the line gives it back as one word, unchanged.
///
/// On POSIX the line is split without a shell: whitespace separates words; single quotes keep
/// everything literally; double quotes keep spaces, and inside them a backslash escapes `"` and
/// `\` only; outside quotes a backslash escapes the next character. Nothing is ever expanded (no
/// variables, globs or commands). On Windows the child's C runtime splits the line by the
/// system's rules.
///
/// Both platforms read the line a character at a time in the current code page (on POSIX that of
/// the LC_CTYPE locale, on Windows the ANSI code page): a quote, a backslash or a blank is a byte
/// that is a character of its own, never the second byte of a double-byte character. In code page
/// 932 (Shift-JIS) 0x5C is both a backslash and the second byte of 表, ソ, 能 and many more; such a
/// character is kept whole, splits no word and escapes nothing, and quoting doubles no trailing
/// backslash in it. A byte that begins no whole character counts as one character. On Windows,
/// as in the child's runtime, a lead byte takes the byte after it whatever that is, so an
/// argument that ends in a lone lead byte cannot be quoted; such bytes are not text in the code
/// page, and a start refuses them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spawnlink/Export.h>

namespace spawnlink {

/// The words of `line` by this platform's rules (on POSIX the runner's own, above; on Windows
/// those of the C runtime of the started program), or nothing when the line cannot be split (on
/// POSIX: a quote left open, or a backslash at the end).
SPAWNLINK_API std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line);

/// `argument` written so that the command line yields it as one word, unchanged (an empty
/// string included).
SPAWNLINK_API std::string QuoteArgument(std::string_view argument);

}  // namespace spawnlink
