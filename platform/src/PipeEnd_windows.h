#pragma once
// Our end of a pipe to or from a child on Windows: the server end of a named pipe opened for
// overlapped I/O, with the state of its one operation in flight (the OVERLAPPED block, its event,
// the buffer it reads into or writes from). The state belongs to the end and goes with it: the
// destructor cancels what is in flight and waits for it before the buffer is freed.
//
// An end is held by a UniqueHandle, as every handle of this layer: the NativeHandle that names
// it is the end's address with its low bits 01, which no kernel handle has (their low two bits
// are clear; a console handle of old systems has 11, kInvalidHandle too), and UniqueHandle
// deletes the end instead of closing a handle. So the runner keeps, moves, watches and closes
// our pipe ends as any other handle, and a wait finds the end behind a watched handle at once.
//
// An operation started on a thread that serves an I/O completion port (CompletionPort_windows.h)
// first ties the end to that port, once, with the end's name as the completion key: its
// completions then reach the port as well as the event. Windows only.
#include <windows.h>

#include <cstddef>
#include <memory>
#include <system_error>
#include <vector>

#include "Pipe.h"
#include "UniqueHandle.h"

namespace spawnlink::os {

// What a wait on one end needs to know.
struct PipeReadiness {
  bool ready = false;      // a read or write can make progress now without waiting
  HANDLE event = nullptr;  // otherwise: signalled once the operation in flight has completed
  // The end could not be tied to the calling thread's completion port: its completions would
  // never come there.
  std::error_code error;
};

class PipeEnd {
 public:
  // Takes `handle`, opened for overlapped I/O. Throws std::system_error when its event cannot
  // be made, std::bad_alloc without memory for its buffer.
  PipeEnd(UniqueHandle handle, PipeDirection direction);
  // Cancels the operation in flight and waits for its end, then closes the handle.
  ~PipeEnd();
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;

  // The UniqueHandle that owns `end` from now on, and the end a NativeHandle names (null when it
  // names none: a plain handle, kInvalidHandle).
  static UniqueHandle Own(std::unique_ptr<PipeEnd> end) noexcept;
  static PipeEnd* Named(NativeHandle name) noexcept;

  HANDLE handle() const noexcept { return handle_.get() == kInvalidHandle ? nullptr : raw(); }
  PipeDirection direction() const noexcept { return direction_; }

  // The operations of Pipe.h, for this end.
  IoResult Read(char* data, std::size_t size);
  IoResult Write(const char* data, std::size_t size);
  bool WriteInFlight();
  std::size_t Available();

  // For a wait. Reading: makes sure a read is in flight, unless bytes, the end or a failure are
  // already there to be taken. Writing: ready when no write is in flight or the one in flight
  // has completed.
  PipeReadiness PrepareRead();
  PipeReadiness PrepareWrite();

 private:
  enum class Operation { kIdle, kPending, kDone, kEnded, kFailed };

  HANDLE raw() const noexcept { return reinterpret_cast<HANDLE>(handle_.get()); }
  NativeHandle name() const noexcept;
  // Ties the end to the calling thread's completion port, once; false when that failed.
  bool Bind();
  void Complete();
  void StartRead();
  void Poll();
  void PollWrite();

  UniqueHandle handle_;
  const PipeDirection direction_;
  OVERLAPPED overlapped_{};
  UniqueHandle event_;  // manual-reset; the operation in flight signals it when it completes
  Operation operation_ = Operation::kIdle;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // reading: the bytes not yet handed over are buffer_[begin_, end_)
  std::size_t end_ = 0;
  DWORD error_ = 0;        // the failure that kFailed stands for
  HANDLE port_ = nullptr;  // the completion port the end is tied to
  std::error_code bind_error_;
};

}  // namespace spawnlink::os
