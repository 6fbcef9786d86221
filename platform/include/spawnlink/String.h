#pragma once
// The byte string used throughout: child output, input lines, command lines and messages are
// carried as raw bytes in the system's code page and are never transcoded.
#include <string>

namespace spawnlink {
using String = std::string;
}  // namespace spawnlink
