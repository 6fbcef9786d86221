#pragma once
// What a run's child needs attention for, as the engine tells a run's cycle and as a run tells
// the engine what to watch next; and the count of the waits for children (tests and measurements
// count them to see that a silent child wakes nobody).
#include <chrono>
#include <cstdint>

#include "Process.h"

namespace spawnlink::os {

// What to watch. An invalid handle is not watched.
struct ChildWatch {
  NativeHandle output = kInvalidHandle;  // readable or closed by the writer
  NativeHandle error = kInvalidHandle;   // readable or closed by the writer
  NativeHandle input = kInvalidHandle;   // writable or closed by the reader
  const Process* process = nullptr;      // ended
  // The longest to wait; negative: no limit.
  std::chrono::milliseconds timeout{-1};
};

// What was found ready since the last cycle.
struct ChildActivity {
  bool output = false;
  bool error = false;
  bool input = false;
  bool ended = false;
  bool woken = false;
};

// How often, in this process so far, a wait for children has come back from the system's wait
// (each engine's Poller::Wait, and the completion port's wait on Windows, call NoteChildWaitRound).
// Any thread.
std::uint64_t ChildWaitRounds() noexcept;
void NoteChildWaitRound() noexcept;

}  // namespace spawnlink::os
