#pragma once
// Files that a child's standard streams are connected to directly, opened by the host for one
// start: the child reads or writes them itself, and no byte passes through the host.
#include <cstdint>
#include <string>
#include <system_error>

#include "UniqueHandle.h"

namespace spawnlink::os {

// What the child does with the file.
enum class FileUse {
  kRead,    // reads it from its start; it must exist
  kWrite,   // writes it from empty: made when missing (POSIX: mode 0666 less the umask). The open
            // leaves what is there: EmptyStreamFile empties it once the start knows that it may
            // (the file may be the input under another name).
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

// Empties a file opened for FileUse::kWrite. What is not an ordinary file (a FIFO, a device, a
// terminal) holds nothing to empty and is left as it is.
std::error_code EmptyStreamFile(NativeHandle file);

// What tells an open file from every other, whatever name opened it (a relative or absolute
// path, a symbolic or hard link, another case of its letters on Windows): on POSIX its device
// and inode, on Windows its volume's serial number and its file index.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool known = false;    // false when the system tells none (Windows: a device, a pipe)
  bool regular = false;  // an ordinary file, whose bytes stay once written

  // Whether both are known and name the same file.
  bool SameAs(const FileIdentity& other) const noexcept {
    return known && other.known && volume == other.volume && index == other.index;
  }
};

// The identity of the open `file`; not known when the system cannot tell it.
FileIdentity IdentifyFile(NativeHandle file);

}  // namespace spawnlink::os
