// WakeEvent on POSIX: an eventfd. Its counter is non-zero while the event is set.
#include "WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace spawnlink::os {

WakeEvent::WakeEvent() {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::system_category(), "eventfd");
  handle_.reset(fd);
}

void WakeEvent::Signal() noexcept {
  const std::uint64_t one = 1;
  // A full counter (never reached in practice) leaves the event set, which is all we need.
  while (::write(static_cast<int>(handle_.get()), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void WakeEvent::Clear() noexcept {
  std::uint64_t count = 0;
  // One read takes the whole counter; EAGAIN means it was not set.
  while (::read(static_cast<int>(handle_.get()), &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace spawnlink::os
