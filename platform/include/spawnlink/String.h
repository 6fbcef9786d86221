#pragma once
/// @file
/// The byte string used throughout: child output, input lines, command lines and messages are
/// carried as raw bytes in the system's code page and are never transcoded.
#include <string>

/// Everything the Spawnlink libraries export: the component TSpawnlink and the platform layer
/// under it.
namespace spawnlink {
/// Raw bytes in the system's code page, never transcoded: child output, input lines, command
/// lines and messages.
using String = std::string;
}  // namespace spawnlink
