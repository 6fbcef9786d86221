#pragma once
// How a child is started on POSIX (ChildStart_posix.cpp): by our own vfork and exec, so that the
// child itself can register with the host-death guard and take its terminal before its program
// runs.
#include <sys/types.h>

#include <string>
#include <system_error>
#include <vector>

#include "Process.h"

namespace spawnlink::os::detail {

// Starts `path` with `argv` and `envp` (both null-ended) in `working_directory` (empty: the
// host's), with the streams, terminal and host-death guard of `info`, in a session of its own
// with default signal handling and only descriptors 0, 1 and 2. Sets `pid` on success. A failed
// exec or set-up is reported here, with no child left; a folder the child could not enter as a
// WorkingDirectoryErrorCategory error.
std::error_code StartChild(const StartInfo& info, const std::string& path,
                           const std::string& working_directory, const std::vector<char*>& argv,
                           const std::vector<char*>& envp, pid_t& pid);

}  // namespace spawnlink::os::detail
