#pragma once
// The pipe of a chain of runs: one child writes its standard output into it and another reads it
// as its standard input, with no byte passing through the host. The host holds each end only
// until the child it is for has started.
#include <system_error>

#include "UniqueHandle.h"

namespace spawnlink::os {

// Makes the pipe. Both ends block, as the children's own streams do; in the host they are
// close-on-exec (POSIX) or not inheritable (Windows) until a start hands one over.
std::error_code CreateChainPipe(UniqueHandle& read_end, UniqueHandle& write_end);

}  // namespace spawnlink::os
