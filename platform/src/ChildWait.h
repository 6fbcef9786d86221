#pragma once
// Waiting for a running child to need attention: output to read, room for input, its end, or a
// wake from another thread.
#include <chrono>
#include <cstdint>
#include <system_error>

#include "Process.h"
#include "WakeEvent.h"

namespace spawnlink::os {

// What to watch. An invalid handle is not watched.
struct ChildWatch {
  NativeHandle output = kInvalidHandle;  // readable or closed by the writer
  NativeHandle error = kInvalidHandle;   // readable or closed by the writer
  NativeHandle input = kInvalidHandle;   // writable or closed by the reader
  const Process* process = nullptr;      // ended
  const WakeEvent* wake = nullptr;       // signalled
  // The longest to wait; negative: no limit.
  std::chrono::milliseconds timeout{-1};
};

struct ChildActivity {
  bool output = false;
  bool error = false;
  bool input = false;
  bool ended = false;
  bool woken = false;
  bool timed_out = false;  // the timeout passed with nothing ready
  // Set when the wait itself failed (not by an interruption); nothing else is then reported.
  std::error_code failure;
};

// Blocks until at least one watched thing is ready and says which, or the wait fails. Costs no
// CPU while waiting.
ChildActivity WaitForChildActivity(const ChildWatch& watch);

// How often, in this process so far, a wait for children has come back from the system's wait
// (WaitForChildActivity's poll or WaitForMultipleObjects, and each engine's wait on its epoll set
// or completion port, which NoteChildWaitRound counts): what tests and measurements count to see
// that a silent child wakes nobody. Any thread.
std::uint64_t ChildWaitRounds() noexcept;
void NoteChildWaitRound() noexcept;

}  // namespace spawnlink::os
