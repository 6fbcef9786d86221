// Waiting for child activity on POSIX: one poll over the pipes, the pidfd and the wake eventfd.
#include "ChildWait.h"

#include <poll.h>

#include <cerrno>

namespace spawnlink::os {

ChildActivity WaitForChildActivity(const ChildWatch& watch) {
  // A closed or broken end reports POLLHUP/POLLERR (POLLNVAL for a bad descriptor): it counts as
  // ready, so the caller's next read or write sees the end or the error instead of waiting on.
  constexpr short kReadReady = POLLIN | POLLHUP | POLLERR | POLLNVAL;
  constexpr short kWriteReady = POLLOUT | POLLHUP | POLLERR | POLLNVAL;
  enum Slot { kOutput, kError, kInput, kEnded, kWoken, kSlots };
  pollfd fds[kSlots];
  int slot_of[kSlots];
  nfds_t count = 0;
  auto add = [&](Slot slot, NativeHandle handle, short events) {
    slot_of[slot] = -1;
    if (handle == kInvalidHandle) return;
    slot_of[slot] = static_cast<int>(count);
    fds[count++] = pollfd{static_cast<int>(handle), events, 0};
  };
  add(kOutput, watch.output, POLLIN);
  add(kError, watch.error, POLLIN);
  add(kInput, watch.input, POLLOUT);
  add(kEnded, watch.process != nullptr ? watch.process->native() : kInvalidHandle, POLLIN);
  add(kWoken, watch.wake != nullptr ? watch.wake->native() : kInvalidHandle, POLLIN);

  ChildActivity activity;
  if (count == 0) return activity;  // nothing could ever wake us
  for (;;) {
    if (::poll(fds, count, -1) >= 0) break;
    if (errno != EINTR) {
      activity.failure = std::error_code(errno, std::system_category());
      return activity;
    }
  }
  auto ready = [&](Slot slot, short mask) {
    return slot_of[slot] >= 0 && (fds[slot_of[slot]].revents & mask) != 0;
  };
  activity.output = ready(kOutput, kReadReady);
  activity.error = ready(kError, kReadReady);
  activity.input = ready(kInput, kWriteReady);
  activity.ended = ready(kEnded, kReadReady);
  activity.woken = ready(kWoken, kReadReady);
  return activity;
}

}  // namespace spawnlink::os
