#pragma once
// Finding the program a command line names.
#include <string>
#include <system_error>

namespace spawnlink::os::detail {

// The path to run for `name`. A name with a slash is a path and is taken as it is (EISDIR
// when it names a folder). Otherwise
// the folder of the running executable is tried first, then each absolute folder of
// `search_path` (the child's PATH; "/usr/bin:/bin" when it has none); the current folder is
// never tried implicitly. Only a regular file we may execute counts. Fails with ENOENT when
// nothing is found.
std::error_code FindProgram(const std::string& name, const std::string* search_path,
                            std::string& path);

}  // namespace spawnlink::os::detail
