/*
 * POSIX line ends: sends LF and cuts output at CR LF or LF.
 */
#include "LineEndDefaults.h"

namespace spawnlink::demo {

TLFChar SystemInputLineEnd() noexcept {
  return TLFChar::LF;
}

TLFChar SystemLineFeedChar() noexcept {
  return TLFChar::CRLFOrLF;
}

}  // namespace spawnlink::demo
