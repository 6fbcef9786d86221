// Waiting for child activity on Windows. Anonymous pipes cannot be waited on, so the output pipes
// are peeked, and between peeks the thread waits on the process and the wake event with a short
// time-out that grows while nothing happens: 1 ms after activity, doubling up to 16 ms. A line
// written by a child that has been silent for a while is therefore seen within 16 ms, and an idle
// child costs about 60 short wake-ups a second. The end of the child and a wake are seen at once.
//
// Room in the input pipe cannot be asked for either: while input is watched, each time-out is
// reported as a chance to write, and the caller's non-blocking write finds out.
#include "ChildWait.h"

#include <algorithm>

#include "Win32Handles.h"

namespace spawnlink::os {
namespace {

constexpr DWORD kShortestWait = 1;
constexpr DWORD kLongestWait = 16;

// The current time-out, kept per thread across calls, so that a worker that is woken often by
// one stream does not start from the longest wait and a silent child does not bring it back down.
thread_local DWORD idle_wait = kShortestWait;

// Bytes are waiting, or the pipe is closed or broken (the caller's read then tells which).
bool Readable(NativeHandle handle) {
  if (handle == kInvalidHandle) return false;
  DWORD waiting = 0;
  if (!::PeekNamedPipe(AsHandle(handle), nullptr, 0, nullptr, &waiting, nullptr)) return true;
  return waiting > 0;
}

bool Signalled(HANDLE handle) {
  return handle != nullptr && ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

}  // namespace

ChildActivity WaitForChildActivity(const ChildWatch& watch) {
  HANDLE ended = watch.process != nullptr ? AsHandle(watch.process->native()) : nullptr;
  HANDLE woken = watch.wake != nullptr ? AsHandle(watch.wake->native()) : nullptr;
  HANDLE handles[2];
  DWORD count = 0;
  if (ended != nullptr) handles[count++] = ended;
  if (woken != nullptr) handles[count++] = woken;
  const bool peeking = watch.output != kInvalidHandle || watch.error != kInvalidHandle;
  const bool writing = watch.input != kInvalidHandle;

  ChildActivity activity;
  const bool limited = watch.timeout.count() >= 0;
  if (count == 0 && !peeking && !writing && !limited) return activity;  // nothing would wake us
  const ULONGLONG deadline =
      limited ? ::GetTickCount64() + static_cast<ULONGLONG>(watch.timeout.count()) : 0;
  // What is left of the time-out, at most `longest`; 0 once it has passed.
  auto left = [&](DWORD longest) -> DWORD {
    if (!limited) return longest;
    const ULONGLONG now = ::GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, longest));
  };
  // Says what is ready now; false when nothing is.
  auto look = [&] {
    activity.output = Readable(watch.output);
    activity.error = Readable(watch.error);
    activity.ended = Signalled(ended);
    activity.woken = Signalled(woken);
    return activity.output || activity.error || activity.ended || activity.woken;
  };
  bool ready = look();
  while (!ready) {
    // An idle round costs the two peeks and this one wait.
    const DWORD timeout = left(peeking || writing ? idle_wait : INFINITE);
    if (limited && timeout == 0) {
      activity.timed_out = true;
      return activity;
    }
    DWORD waited = WAIT_TIMEOUT;
    if (count > 0) waited = ::WaitForMultipleObjects(count, handles, FALSE, timeout);
    if (waited == WAIT_FAILED) {
      activity.failure = LastWin32Error();
      return activity;
    }
    if (count == 0) ::Sleep(timeout);
    if (waited == WAIT_TIMEOUT) {
      idle_wait = std::min(idle_wait * 2, kLongestWait);
      if (writing) {
        activity.input = true;
        return activity;
      }
      activity.output = Readable(watch.output);
      activity.error = Readable(watch.error);
      ready = activity.output || activity.error;
    } else {
      ready = look();
    }
  }
  idle_wait = kShortestWait;
  return activity;
}

}  // namespace spawnlink::os
