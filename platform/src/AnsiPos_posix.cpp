// AnsiPos and its character walk on POSIX, in the code page of the current LC_CTYPE locale.
//
// Where no match can begin inside a character (single-byte code pages; UTF-8 with a needle that
// starts with an ASCII byte, as ASCII bytes never occur inside a UTF-8 sequence) the search is a
// plain byte search. Otherwise candidates found by the byte search are accepted only when they
// begin a character, found by walking the character boundaries from `From` with mbrlen.
#include "AnsiPos.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "AnsiMatch.h"

namespace spawnlink {
namespace {

bool CodePageIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// Length of the character that begins at `at`; an invalid sequence counts as one byte, as does
// NUL. An incomplete one at the end counts as one byte too, or as 0 with `in_prefix` (it may go
// on past the end).
std::size_t CharLength(std::string_view s, std::size_t at, std::mbstate_t& state, bool in_prefix) {
  std::size_t r = std::mbrlen(s.data() + at, s.size() - at, &state);
  if (r == static_cast<std::size_t>(-2)) {
    state = std::mbstate_t{};
    return in_prefix ? 0 : 1;
  }
  if (r == static_cast<std::size_t>(-1)) {
    state = std::mbstate_t{};
    return 1;
  }
  return r == 0 ? 1 : r;
}

}  // namespace

bool AnsiSearchResumable(std::string_view Substr) {
  if (Substr.empty() || MB_CUR_MAX == 1) return true;
  return CodePageIsUtf8() && static_cast<unsigned char>(Substr.front()) < 0x80;
}

std::size_t AnsiPosFrom(std::string_view Substr, std::string_view S, std::size_t From) {
  std::mbstate_t state{};
  return detail::AnsiMatch(Substr, S, From, AnsiSearchResumable(Substr),
                           [&](std::size_t at) { return CharLength(S, at, state, false); });
}

std::size_t AnsiPosInPrefix(std::string_view Substr, std::string_view S, std::size_t From,
                            bool& Undecided) {
  std::mbstate_t state{};
  return detail::AnsiMatch(
      Substr, S, From, AnsiSearchResumable(Substr),
      [&](std::size_t at) { return CharLength(S, at, state, true); }, &Undecided);
}

std::size_t AnsiCharLength(std::string_view S, std::size_t At) {
  if (MB_CUR_MAX == 1) return 1;
  std::mbstate_t state{};
  return CharLength(S, At, state, false);
}

std::size_t AnsiCharStart(std::string_view S, std::size_t From, std::size_t At, bool InPrefix) {
  if (MB_CUR_MAX == 1) return At;
  std::mbstate_t state{};
  return detail::CharStart(From, At,
                           [&](std::size_t at) { return CharLength(S, at, state, InPrefix); });
}

}  // namespace spawnlink
