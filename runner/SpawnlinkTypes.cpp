/*
 * Maps a stored priority class or line separator back to its enum by its index in PriorityClasses
 * or LineFeedChars; a value found in neither gives ppNormal or CRLF.
 */
#include "SpawnlinkTypes.h"

namespace spawnlink {

TProcessPriority ProcessPriorityOfClass(std::uint32_t PriorityClass) noexcept {
  TProcessPriority result = TProcessPriority::ppNormal;
  // The scan never stops early, so if a value appears twice, the last matching index wins.
  for (std::size_t i = 0; i < PriorityClasses.size(); ++i) {
    if (PriorityClasses[i] == PriorityClass) result = static_cast<TProcessPriority>(i);
  }
  return result;
}

TLFChar LFCharOfSeparator(const String& Separator) noexcept {
  TLFChar result = TLFChar::CRLF;
  for (std::size_t i = 0; i < LineFeedChars.size(); ++i) {
    if (Separator == LineFeedChars[i]) result = static_cast<TLFChar>(i);
  }
  return result;
}

}  // namespace spawnlink
