#pragma once
// Multibyte-aware substring search in the current code page (the LC_CTYPE locale's on POSIX, the
// ANSI code page on Windows), and the character walk it rests on, which the command lines share.
// Every byte is searched, NUL included; a match may not begin on a trail byte of a multibyte
// character.
#include <cstddef>
#include <string_view>

namespace spawnlink {

// 1-based position of the first match of `Substr` in `S`, or 0. An empty `Substr` gives 0.
std::size_t AnsiPos(std::string_view Substr, std::string_view S);
// The same, searching from byte `From` (0-based), which must begin a character.
std::size_t AnsiPosFrom(std::string_view Substr, std::string_view S, std::size_t From);
// The same for `S` that is the beginning of a longer text still arriving: a match that lies inside
// a character whose last bytes are not in `S` yet is neither taken nor refused; then `Undecided`
// is set and 0 returned, and a later search over more of the text tells.
std::size_t AnsiPosInPrefix(std::string_view Substr, std::string_view S, std::size_t From,
                            bool& Undecided);
// The start of the character that holds byte `At` of `S`, walking from byte `From` (which must
// begin a character and be at most `At`). A character cut off by the end of `S` counts as single
// bytes; with `InPrefix` (`S` is the beginning of a longer text) it gives npos instead when it
// comes before `At` or holds it, as it may go on in bytes that have not come yet.
std::size_t AnsiCharStart(std::string_view S, std::size_t From, std::size_t At, bool InPrefix);
// True when whether a match is accepted never depends on the bytes before it (single-byte code
// pages; UTF-8 with a `Substr` that begins with an ASCII byte), so a search may resume anywhere.
bool AnsiSearchResumable(std::string_view Substr);
// The length of the character that begins at byte `At` of `S` in the current code page, at least
// 1: a byte that begins no whole character (an invalid sequence, one cut off by the end of `S`,
// NUL) counts as one. A byte walked over inside a longer character is no character of its own:
// 0x5C as the second byte of a double-byte character of code page 932 is no backslash.
std::size_t AnsiCharLength(std::string_view S, std::size_t At);

}  // namespace spawnlink
