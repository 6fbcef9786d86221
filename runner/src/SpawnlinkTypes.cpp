/*
 * Translates between the enums and their stored forms (priority class values, line-end separators
 * and line-end names), each table indexed by the enum's position.
 */
#include <spawnlink/SpawnlinkTypes.h>

namespace spawnlink {
namespace {

constexpr std::array<std::string_view, 7> kLFCharNames = {"CRLF", "LF",       "CR",        "LFLF",
                                                          "LFCR", "CRLFOrLF", "AnyLineEnd"};
static_assert(kLFCharNames.size() == LineFeedChars.size());

}  // namespace

// Scans the whole table, so the last matching index wins; a class found nowhere in it reads back
// as ppNormal.
TProcessPriority ProcessPriorityOfClass(std::uint32_t PriorityClass) noexcept {
  TProcessPriority result = TProcessPriority::ppNormal;
  for (std::size_t i = 0; i < PriorityClasses.size(); ++i) {
    if (PriorityClasses[i] == PriorityClass) result = static_cast<TProcessPriority>(i);
  }
  return result;
}

TLFChar LFCharOfSeparator(const String& Separator) noexcept {
  // CRLFOrLF stores the same bytes as LF; the bytes alone read back as LF.
  TLFChar result = TLFChar::CRLF;
  // The scan stops before CRLFOrLF, so neither it nor AnyLineEnd is ever returned; bytes that
  // match no entry give CRLF.
  for (std::size_t i = 0; i < static_cast<std::size_t>(TLFChar::CRLFOrLF); ++i) {
    if (Separator == LineFeedChars[i]) result = static_cast<TLFChar>(i);
  }
  return result;
}

std::string_view LFCharName(TLFChar Value) noexcept {
  const auto index = static_cast<std::size_t>(Value);
  // An index past the end of the name table gives an empty view rather than reading out of range.
  return index < kLFCharNames.size() ? kLFCharNames[index] : std::string_view();
}

// Names match exactly, case included; an unknown name gives no value.
std::optional<TLFChar> LFCharOfName(std::string_view Name) noexcept {
  for (std::size_t i = 0; i < kLFCharNames.size(); ++i) {
    if (kLFCharNames[i] == Name) return static_cast<TLFChar>(i);
  }
  return std::nullopt;
}

}  // namespace spawnlink
