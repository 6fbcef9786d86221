// Poller on Linux: one epoll set, level-triggered, keyed by what Watch was given; the wakes go
// through one eventfd in the same set, and the host-death guard's watch is there too, served as
// it fires. A closed or broken pipe end reports EPOLLHUP or EPOLLERR,
// which counts as ready: the next read or write sees the end or the failure.
#include "Poller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "ChildWait.h"
#include "HostDeathGuard.h"

namespace spawnlink::os {
namespace {

// The keys of the poller's own entries.
constexpr std::uint64_t kWakeKey = ~std::uint64_t{0};
constexpr std::uint64_t kGuardKey = ~std::uint64_t{0} - 1;

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::system_category(), what);
}

}  // namespace

class Poller::State {
 public:
  UniqueHandle epoll;
  UniqueHandle wake;
  std::vector<epoll_event> events = std::vector<epoll_event>(256);

  int set() const noexcept { return static_cast<int>(epoll.get()); }
};

Poller::Poller() : state_(std::make_unique<State>()) {
  state_->epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!state_->epoll.valid()) Fail("epoll_create1");
  state_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state_->wake.valid()) Fail("eventfd");
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeKey;
  if (::epoll_ctl(state_->set(), EPOLL_CTL_ADD, static_cast<int>(state_->wake.get()), &event) !=
      0) {
    Fail("epoll_ctl");
  }
  // Without the guard's watch (it cannot be made) a guard that has ended is replaced at the next
  // start instead.
  const int guard = detail::HostDeathGuardWatch();
  if (guard >= 0) {
    event.data.u64 = kGuardKey;
    (void)::epoll_ctl(state_->set(), EPOLL_CTL_ADD, guard, &event);
  }
}

Poller::~Poller() = default;

std::error_code Poller::Watch(NativeHandle handle, PollFor What, std::uint64_t key) {
  epoll_event event{};
  event.events = What == PollFor::kWrite ? EPOLLOUT : EPOLLIN;
  event.data.u64 = key;
  const int fd = static_cast<int>(handle);
  if (::epoll_ctl(state_->set(), EPOLL_CTL_ADD, fd, &event) == 0) return {};
  // Still in the set under an earlier watch of the same number: it is watched as asked now.
  if (errno == EEXIST && ::epoll_ctl(state_->set(), EPOLL_CTL_MOD, fd, &event) == 0) return {};
  return std::error_code(errno, std::system_category());
}

std::error_code Poller::Rearm(NativeHandle, PollFor, std::uint64_t) {
  return {};
}

void Poller::Unwatch(NativeHandle handle, PollFor) noexcept {
  // A handle closed meanwhile has left the set with its close: removing it again is harmless.
  (void)::epoll_ctl(state_->set(), EPOLL_CTL_DEL, static_cast<int>(handle), nullptr);
}

void Poller::Wake() noexcept {
  const std::uint64_t one = 1;
  ssize_t written;
  do {
    written = ::write(static_cast<int>(state_->wake.get()), &one, sizeof one);
  } while (written < 0 && errno == EINTR);
}

PollResult Poller::Wait(std::vector<std::uint64_t>& ready, std::chrono::milliseconds timeout) {
  PollResult result;
  const int ms =
      timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
  std::vector<epoll_event>& events = state_->events;
  const int count = ::epoll_wait(state_->set(), events.data(), static_cast<int>(events.size()), ms);
  NoteChildWaitRound();
  if (count < 0) {
    if (errno != EINTR) result.failure = std::error_code(errno, std::system_category());
    return result;
  }
  for (int i = 0; i < count; ++i) {
    const std::uint64_t key = events[static_cast<std::size_t>(i)].data.u64;
    if (key < kNoKey) {
      ready.push_back(key);
      continue;
    }
    if (key == kGuardKey) {
      detail::ServeHostDeathGuard();
      continue;
    }
    result.woken = true;
    std::uint64_t value;
    (void)::read(static_cast<int>(state_->wake.get()), &value, sizeof value);
  }
  return result;
}

}  // namespace spawnlink::os
