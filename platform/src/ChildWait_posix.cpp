// Waiting for child activity on POSIX: one poll over the pipes, the pidfd and the wake eventfd.
#include "ChildWait.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>

namespace spawnlink::os {
namespace {

std::atomic<std::uint64_t> rounds{0};

}  // namespace

std::uint64_t ChildWaitRounds() noexcept {
  return rounds.load(std::memory_order_relaxed);
}

void NoteChildWaitRound() noexcept {
  rounds.fetch_add(1, std::memory_order_relaxed);
}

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
  const bool limited = watch.timeout.count() >= 0;
  if (count == 0 && !limited) return activity;  // nothing could ever wake us
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = limited ? Clock::now() + watch.timeout : Clock::time_point{};
  for (;;) {
    int wait_ms = -1;
    if (limited) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
    }
    const int ready = ::poll(fds, count, wait_ms);
    rounds.fetch_add(1, std::memory_order_relaxed);
    if (ready == 0) {
      activity.timed_out = true;
      return activity;
    }
    if (ready > 0) break;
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
