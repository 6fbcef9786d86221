// AnsiPos and its character walk on Windows, in the system's ANSI code page (GetACP).
//
// Single-byte code pages, and UTF-8 with a needle that starts with an ASCII byte, need only a plain
// byte search. In a double-byte code page a candidate is accepted only when it begins a character,
// found by walking from `From` the way CharNextA does: a lead byte and the byte after it form one
// character unless that byte is NUL or missing. Any byte can follow a lead byte, so there a match's
// validity always depends on the bytes before it.
#include "AnsiPos.h"

#include <windows.h>

#include <array>

#include "AnsiMatch.h"

namespace spawnlink {
namespace {

enum class CodePageKind { SingleByte, DoubleByte, Utf8 };

struct CodePage {
  CodePageKind kind = CodePageKind::SingleByte;
  std::array<bool, 256> lead{};  // double-byte code pages: which bytes begin a pair
};

const CodePage& SystemCodePage() {
  static const CodePage page = [] {
    CodePage p;
    const UINT acp = ::GetACP();
    CPINFO info{};
    if (acp == CP_UTF8) {
      p.kind = CodePageKind::Utf8;
    } else if (::GetCPInfo(acp, &info) && info.MaxCharSize > 1) {
      p.kind = CodePageKind::DoubleByte;
      for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
        for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1] && b < 256; ++b) {
          p.lead[b] = true;
        }
      }
    }
    return p;
  }();
  return page;
}

// Length of the character that begins at `at`. An invalid UTF-8 sequence counts as one byte; so
// does one cut off by the end of `s` (a lead byte last, too), or 0 with `in_prefix` (it may go on
// past the end).
std::size_t CharLength(const CodePage& page, std::string_view s, std::size_t at, bool in_prefix) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char first = byte(at);
  if (page.kind == CodePageKind::DoubleByte) {
    if (!page.lead[first]) return 1;
    if (at + 1 == s.size()) return in_prefix ? 0 : 1;
    return byte(at + 1) != 0 ? 2 : 1;
  }
  if (page.kind == CodePageKind::Utf8) {
    const std::size_t length = first >= 0xF0 && first <= 0xF4   ? 4
                               : first >= 0xE0 && first <= 0xEF ? 3
                               : first >= 0xC2 && first <= 0xDF ? 2
                                                                : 1;
    for (std::size_t i = 1; i < length; ++i) {
      if (at + i == s.size()) return in_prefix ? 0 : 1;
      if ((byte(at + i) & 0xC0) != 0x80) return 1;
    }
    return length;
  }
  return 1;
}

}  // namespace

bool AnsiSearchResumable(std::string_view Substr) {
  if (Substr.empty()) return true;
  switch (SystemCodePage().kind) {
    case CodePageKind::SingleByte:
      return true;
    case CodePageKind::Utf8:
      return static_cast<unsigned char>(Substr.front()) < 0x80;
    case CodePageKind::DoubleByte:
      return false;
  }
  return false;
}

std::size_t AnsiPosFrom(std::string_view Substr, std::string_view S, std::size_t From) {
  const CodePage& page = SystemCodePage();
  return detail::AnsiMatch(Substr, S, From, AnsiSearchResumable(Substr),
                           [&](std::size_t at) { return CharLength(page, S, at, false); });
}

std::size_t AnsiPosInPrefix(std::string_view Substr, std::string_view S, std::size_t From,
                            bool& Undecided) {
  const CodePage& page = SystemCodePage();
  return detail::AnsiMatch(
      Substr, S, From, AnsiSearchResumable(Substr),
      [&](std::size_t at) { return CharLength(page, S, at, true); }, &Undecided);
}

std::size_t AnsiCharLength(std::string_view S, std::size_t At) {
  return CharLength(SystemCodePage(), S, At, false);
}

std::size_t AnsiCharStart(std::string_view S, std::size_t From, std::size_t At, bool InPrefix) {
  const CodePage& page = SystemCodePage();
  if (page.kind == CodePageKind::SingleByte) return At;
  return detail::CharStart(From, At,
                           [&](std::size_t at) { return CharLength(page, S, at, InPrefix); });
}

}  // namespace spawnlink
