/*
 * Builds a program's full path by appending its name to the compile-time bin folder.
 */
#include "BinFolder.h"

namespace spawnlink::testing {

std::string BinPath(std::string_view name) {
  std::string path = SPAWNLINK_BIN_DIR "/";
  path.append(name);
  return path;
}

}  // namespace spawnlink::testing
