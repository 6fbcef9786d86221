// Waiting for child activity on Windows: one WaitForMultipleObjects on the process, the wake event
// and the events of the pipes' operations in flight (Pipe_windows.cpp): a read kept in flight on
// each output pipe, and the write in flight on the input pipe, if any. A silent child wakes
// nobody, and a line is seen as soon as its read completes.
//
// A plain pipe (the terminal's anonymous pipes) cannot be waited on: it is peeked, and between
// peeks the thread waits with a short time-out that grows while nothing happens, 1 ms after
// activity, doubling up to 16 ms. Room in a plain input pipe cannot be asked for either: while it
// is watched, each time-out is reported as a chance to write, and the caller's non-blocking write
// finds out.
#include "ChildWait.h"

#include <algorithm>
#include <atomic>

#include "OverlappedPipe_windows.h"
#include "Win32Handles.h"

namespace spawnlink::os {
namespace {

constexpr DWORD kShortestWait = 1;
constexpr DWORD kLongestWait = 16;

// The current time-out of the peeking wait, kept per thread across calls, so that a worker that
// is woken often by one stream does not start from the longest wait and a silent child does not
// bring it back down.
thread_local DWORD idle_wait = kShortestWait;

std::atomic<std::uint64_t> rounds{0};

// Bytes are waiting in a plain pipe, or it is closed or broken (the caller's read then tells
// which).
bool Readable(NativeHandle handle) {
  DWORD waiting = 0;
  if (!::PeekNamedPipe(AsHandle(handle), nullptr, 0, nullptr, &waiting, nullptr)) return true;
  return waiting > 0;
}

bool Signalled(HANDLE handle) {
  return handle != nullptr && ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

// One watched pipe end.
struct PipeSlot {
  bool watched = false;
  bool plain = false;  // a plain pipe: peeked (reading) or offered at each time-out (writing)
  PipeReadiness readiness;

  // An overlapped end whose operation has completed, or that has something to take anyway.
  bool Ready() const { return readiness.ready || Signalled(readiness.event); }
};

PipeSlot Prepare(NativeHandle handle, bool reading) {
  PipeSlot slot;
  if (handle == kInvalidHandle) return slot;
  slot.watched = true;
  slot.readiness = reading ? PrepareReadWait(handle) : PrepareWriteWait(handle);
  slot.plain = !slot.readiness.overlapped;
  return slot;
}

}  // namespace

std::uint64_t ChildWaitRounds() noexcept {
  return rounds.load(std::memory_order_relaxed);
}

void NoteChildWaitRound() noexcept {
  rounds.fetch_add(1, std::memory_order_relaxed);
}

ChildActivity WaitForChildActivity(const ChildWatch& watch) {
  HANDLE ended = watch.process != nullptr ? AsHandle(watch.process->native()) : nullptr;
  HANDLE woken = watch.wake != nullptr ? AsHandle(watch.wake->native()) : nullptr;
  const PipeSlot output = Prepare(watch.output, true);
  const PipeSlot error = Prepare(watch.error, true);
  const PipeSlot input = Prepare(watch.input, false);

  HANDLE handles[5];
  DWORD count = 0;
  if (ended != nullptr) handles[count++] = ended;
  if (woken != nullptr) handles[count++] = woken;
  for (const PipeSlot* slot : {&output, &error, &input}) {
    if (slot->watched && !slot->plain && !slot->readiness.ready) {
      handles[count++] = slot->readiness.event;
    }
  }
  const bool peeking = (output.watched && output.plain) || (error.watched && error.plain);
  const bool writing = input.watched && input.plain;

  ChildActivity activity;
  const bool limited = watch.timeout.count() >= 0;
  const ULONGLONG deadline =
      limited ? ::GetTickCount64() + static_cast<ULONGLONG>(watch.timeout.count()) : 0;
  // What is left of the time-out, at most `longest`; 0 once it has passed.
  auto left = [&](DWORD longest) -> DWORD {
    if (!limited) return longest;
    const ULONGLONG now = ::GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, longest));
  };
  auto readable = [](const PipeSlot& slot, NativeHandle handle) {
    if (!slot.watched) return false;
    return slot.plain ? Readable(handle) : slot.Ready();
  };
  // The plain pipes only: what a time-out of the peeking wait looks at.
  auto peek = [&] {
    if (output.plain) activity.output = output.watched && Readable(watch.output);
    if (error.plain) activity.error = error.watched && Readable(watch.error);
    return activity.output || activity.error;
  };
  // Says what is ready now; false when nothing is.
  auto look = [&] {
    activity.output = readable(output, watch.output);
    activity.error = readable(error, watch.error);
    activity.input = input.watched && !input.plain && input.Ready();
    activity.ended = Signalled(ended);
    activity.woken = Signalled(woken);
    return activity.output || activity.error || activity.input || activity.ended || activity.woken;
  };
  bool ready = look();
  if (!ready && count == 0 && !peeking && !writing && !limited)
    return activity;  // nothing would
                      // wake us
  while (!ready) {
    // With plain pipes, an idle round costs their peeks and this one wait.
    const DWORD timeout = left(peeking || writing ? idle_wait : INFINITE);
    if (limited && timeout == 0) {
      activity.timed_out = true;
      return activity;
    }
    DWORD waited = WAIT_TIMEOUT;
    if (count > 0) {
      waited = ::WaitForMultipleObjects(count, handles, FALSE, timeout);
    } else {
      ::Sleep(timeout);
    }
    rounds.fetch_add(1, std::memory_order_relaxed);
    if (waited == WAIT_FAILED) {
      activity.failure = LastWin32Error();
      return activity;
    }
    if (waited == WAIT_TIMEOUT) {
      if (!peeking && !writing) continue;  // only the caller's time-out, checked above
      idle_wait = std::min(idle_wait * 2, kLongestWait);
      if (writing) {
        activity.input = true;
        return activity;
      }
      ready = peek();
    } else {
      ready = look();
    }
  }
  idle_wait = kShortestWait;
  return activity;
}

}  // namespace spawnlink::os
