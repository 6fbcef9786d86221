// Waiting for child activity on Windows: one WaitForMultipleObjects on the process, the wake event
// and the events of the pipe ends' operations in flight (PipeEnd_windows.h): a read kept in
// flight on each output pipe, and the write in flight on the input pipe, if any. A silent child
// wakes nobody, and a line is seen as soon as its read completes. For a thread of its own per
// run; an engine waits on a completion port instead (CompletionPort_windows.h).
#include "ChildWait.h"

#include <algorithm>
#include <atomic>

#include "PipeEnd_windows.h"
#include "Win32Handles.h"

namespace spawnlink::os {
namespace {

std::atomic<std::uint64_t> rounds{0};

bool Signalled(HANDLE handle) {
  return handle != nullptr && ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

// One watched pipe end.
struct PipeSlot {
  bool watched = false;
  PipeReadiness readiness;

  // The operation has completed, or the end has something to take anyway.
  bool Ready() const { return readiness.ready || Signalled(readiness.event); }
};

PipeSlot Prepare(NativeHandle handle, bool reading) {
  PipeSlot slot;
  PipeEnd* end = PipeEnd::Named(handle);
  if (end == nullptr) return slot;
  slot.watched = true;
  slot.readiness = reading ? end->PrepareRead() : end->PrepareWrite();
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
    if (slot->watched && !slot->readiness.ready) handles[count++] = slot->readiness.event;
  }

  ChildActivity activity;
  const bool limited = watch.timeout.count() >= 0;
  const ULONGLONG deadline =
      limited ? ::GetTickCount64() + static_cast<ULONGLONG>(watch.timeout.count()) : 0;
  // Says what is ready now; false when nothing is.
  auto look = [&] {
    activity.output = output.watched && output.Ready();
    activity.error = error.watched && error.Ready();
    activity.input = input.watched && input.Ready();
    activity.ended = Signalled(ended);
    activity.woken = Signalled(woken);
    return activity.output || activity.error || activity.input || activity.ended || activity.woken;
  };
  if (look()) return activity;
  if (count == 0 && !limited) return activity;  // nothing would wake us
  for (;;) {
    DWORD timeout = INFINITE;
    if (limited) {
      const ULONGLONG now = ::GetTickCount64();
      if (now >= deadline) {
        activity.timed_out = true;
        return activity;
      }
      timeout = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
    }
    DWORD waited = WAIT_TIMEOUT;
    if (count > 0) {
      waited = ::WaitForMultipleObjects(count, handles, FALSE, timeout);
    } else {
      ::Sleep(timeout);
    }
    NoteChildWaitRound();
    if (waited == WAIT_FAILED) {
      activity.failure = LastWin32Error();
      return activity;
    }
    if (waited != WAIT_TIMEOUT && look()) return activity;
  }
}

}  // namespace spawnlink::os
