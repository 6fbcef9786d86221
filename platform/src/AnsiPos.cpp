// AnsiPos itself: the search from the start, the same in every code page.
#include "AnsiPos.h"

namespace spawnlink {

std::size_t AnsiPos(std::string_view Substr, std::string_view S) {
  return AnsiPosFrom(Substr, S, 0);
}

}  // namespace spawnlink
