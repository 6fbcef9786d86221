#pragma once
// Where the build puts every program: the test children, the front ends, the sample child.
#include <string>
#include <string_view>

namespace spawnlink::testing {

// The full path of the program `name` in the bin folder.
std::string BinPath(std::string_view name);

}  // namespace spawnlink::testing
