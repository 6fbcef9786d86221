#pragma once
// Pipes between this process and a child, and non-blocking I/O on their parent ends.
#include <cstddef>
#include <system_error>

#include "UniqueHandle.h"

namespace spawnlink::os {

// Which way the bytes flow: from the child to us (its standard output or error), or to the child.
enum class PipeDirection { FromChild, ToChild };

// One pipe. `parent` is our end: never inherited, non-blocking. `child` is the end handed to the
// child at start; it is inherited by nothing else (on POSIX both ends are close-on-exec and the
// child receives its end by dup2 at spawn; on Windows it is not inheritable either, and the start
// that hands it over makes it so for that start alone, in its explicit list of inherited
// handles). On Windows the pipe is a named pipe, and our end
// is opened for overlapped I/O (Pipe_windows.cpp).
struct Pipe {
  UniqueHandle parent;
  UniqueHandle child;
};

std::error_code CreatePipe(PipeDirection direction, Pipe& pipe);

enum class IoStatus {
  Ok,          // `bytes` were transferred
  WouldBlock,  // nothing can be transferred now
  End,         // reading: the writer closed its end and everything was read (a terminal: every
               // child end is closed and everything was read)
  Failed,      // see `error`; writing to a pipe whose reader is gone fails with EPIPE
};

struct IoResult {
  std::size_t bytes = 0;
  IoStatus status = IoStatus::Ok;
  std::error_code error;
};

// Reads what is there, up to `size` bytes, without blocking.
IoResult ReadSome(NativeHandle handle, char* data, std::size_t size);
// Writes what fits, up to `size` bytes, without blocking.
IoResult WriteSome(NativeHandle handle, const char* data, std::size_t size);
// Whether a write that WriteSome reported as done is still on its way (Windows: an overlapped
// write in flight); the end must not be closed before it has arrived. Always false on POSIX,
// where a write is in the pipe once it returns.
bool WriteInFlight(NativeHandle handle);
// Bytes waiting to be read; 0 when that cannot be told.
std::size_t BytesAvailable(NativeHandle handle);

// Makes a write to a pipe whose reader is gone fail (EPIPE) in the calling thread instead of
// ending the process. The process-wide signal disposition is left as it is.
void BlockBrokenPipeSignalInThisThread();

}  // namespace spawnlink::os
