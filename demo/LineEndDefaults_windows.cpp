/*
 * Windows line ends: sends CR LF and cuts output at CR LF.
 */
#include "LineEndDefaults.h"

namespace spawnlink::demo {

TLFChar SystemInputLineEnd() noexcept {
  return TLFChar::CRLF;
}

TLFChar SystemLineFeedChar() noexcept {
  return TLFChar::CRLF;
}

}  // namespace spawnlink::demo
