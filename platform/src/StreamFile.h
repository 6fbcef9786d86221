#pragma once
// Files that a child's standard streams are connected to directly, opened by the host for one
// start: the child reads or writes them itself, and no byte passes through the host.
#include <string>
#include <system_error>

#include "UniqueHandle.h"

namespace spawnlink::os {

// What the child does with the file.
enum class FileUse {
  kRead,    // reads it from its start; it must exist
  kWrite,   // writes it from empty: made when missing (POSIX: mode 0666 less the umask),
            // truncated when there
  kAppend,  // writes at its end, each write at the end whoever else writes it: made when missing
};

// Opens `path` (text in the host's code page; relative to the host's current folder) for
// `use`. Our handle is close-on-exec (POSIX) or not inheritable (Windows); the start hands it to
// the child. Opening never blocks: a FIFO with no writer opens at once (a child that reads it
// before a writer comes sees the end of its input), one with no reader fails (ENXIO). On Windows
// the file is shared for reading, writing
// and deletion, as a log file that others read, rotate or remove must be. Fails with the
// system's error, and nothing held.
std::error_code OpenStreamFile(const std::string& path, FileUse use, UniqueHandle& file);

}  // namespace spawnlink::os
