#pragma once
// The parent's ends of a child's three pipes, held by the component from the start of a run
// until its worker takes them over.
#include <spawnlink/Spawnlink.h>

#include "UniqueHandle.h"

namespace spawnlink {

struct TSpawnlink::TChildPipes {
  os::UniqueHandle StdOutRead;
  os::UniqueHandle ErrOutRead;
  os::UniqueHandle StdInWrite;
};

}  // namespace spawnlink
