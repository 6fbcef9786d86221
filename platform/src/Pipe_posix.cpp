// Pipes on POSIX. Both ends are close-on-exec and numbered 3 or above, so that placing the child's
// ends onto 0, 1 and 2 at spawn can never overwrite another end. Our end is non-blocking.
#include "Pipe.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace spawnlink::os {
namespace {

std::error_code LastError() {
  return {errno, std::system_category()};
}

// Moves `fd` to a number >= 3 when it is one of the standard ones; returns the number it has.
int AboveStandardStreams(int fd) {
  if (fd >= 3) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

// A child that writes a lot can run ahead of a busy host by this much.
constexpr int kFromChildPipeSize = 1 << 20;

}  // namespace

std::error_code CreatePipe(PipeDirection direction, Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return LastError();
  UniqueHandle read_end(AboveStandardStreams(fds[0]));
  if (read_end.get() < 0) {
    std::error_code error = LastError();
    read_end.release();
    ::close(fds[1]);
    return error;
  }
  UniqueHandle write_end(AboveStandardStreams(fds[1]));
  if (write_end.get() < 0) {
    write_end.release();
    return LastError();
  }
  if (direction == PipeDirection::FromChild) {
    // Best effort: the system may cap the size for unprivileged users.
    (void)::fcntl(static_cast<int>(read_end.get()), F_SETPIPE_SZ, kFromChildPipeSize);
  }
  UniqueHandle& parent = direction == PipeDirection::FromChild ? read_end : write_end;
  UniqueHandle& child = direction == PipeDirection::FromChild ? write_end : read_end;
  // A new pipe end has no status flag set but its access mode, which F_SETFL leaves alone.
  if (::fcntl(static_cast<int>(parent.get()), F_SETFL, O_NONBLOCK) != 0) return LastError();
  pipe.parent = std::move(parent);
  pipe.child = std::move(child);
  return {};
}

namespace {

// What a read or write that failed (not by EINTR) tells: nothing to do now, or a failure.
IoResult FromErrno() {
  IoResult result;
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    result.status = IoStatus::WouldBlock;
  } else {
    result.status = IoStatus::Failed;
    result.error = LastError();
  }
  return result;
}

}  // namespace

IoResult ReadSome(NativeHandle handle, char* data, std::size_t size) {
  IoResult result;
  if (size == 0) return result;
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle), data, size);
    if (n > 0) {
      result.bytes = static_cast<std::size_t>(n);
      return result;
    }
    if (n == 0) {
      result.status = IoStatus::End;
      return result;
    }
    if (errno == EINTR) continue;
    // A terminal whose child end is closed everywhere reads as EIO once it is empty.
    if (errno == EIO) {
      result.status = IoStatus::End;
      return result;
    }
    return FromErrno();
  }
}

IoResult WriteSome(NativeHandle handle, const char* data, std::size_t size) {
  IoResult result;
  if (size == 0) return result;
  for (;;) {
    ssize_t n = ::write(static_cast<int>(handle), data, size);
    if (n >= 0) {
      result.bytes = static_cast<std::size_t>(n);
      return result;
    }
    if (errno == EINTR) continue;
    return FromErrno();
  }
}

bool WriteInFlight(NativeHandle) {
  return false;
}

std::size_t BytesAvailable(NativeHandle handle) {
  int count = 0;
  if (::ioctl(static_cast<int>(handle), FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<std::size_t>(count);
}

void BlockBrokenPipeSignalInThisThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace spawnlink::os
