#pragma once
// Our ends of the child's pipes on Windows as the worker waits on them: each is a named pipe
// opened for overlapped I/O, with at most one read (or one write) in flight. The state of that
// operation belongs to the handle: it is made by CreatePipe, kept in a table of this layer, and
// released when the handle is closed (UniqueHandle::reset cancels what is in flight and waits for
// the cancellation before the buffer goes). Handles that are not in the table (the terminal's
// anonymous pipes, a copy of a handle) are plain pipes, which can only be peeked. Windows only.
#include <windows.h>

#include "UniqueHandle.h"

namespace spawnlink::os {

// What a wait on one pipe end needs to know.
struct PipeReadiness {
  bool overlapped = false;  // the handle is one of ours; false: a plain pipe, to be peeked
  bool ready = false;       // a read or write can make progress now without waiting
  HANDLE event = nullptr;   // otherwise: signalled once the operation in flight has completed
};

// For a read end: makes sure a read is in flight, unless bytes, the end or a failure are already
// there to be taken. For a write end: ready when no write is in flight or the one in flight has
// completed.
PipeReadiness PrepareReadWait(NativeHandle handle);
PipeReadiness PrepareWriteWait(NativeHandle handle);

// Called by UniqueHandle::reset before it closes `handle`: an overlapped end's operation in
// flight is cancelled and waited for, and its state released. Does nothing for other handles.
void ReleaseOverlappedPipe(NativeHandle handle) noexcept;

}  // namespace spawnlink::os
