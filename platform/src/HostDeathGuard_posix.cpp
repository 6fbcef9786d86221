// The host-death guard on Linux: its program runs from a sealed memory file. It is started by a
// vfork-like clone (CLONE_VM | CLONE_VFORK) of a vfork-like clone of the host, on small stacks of
// the starter; the middle one, which shares the host's descriptors (so that the guard's pidfd is
// the host's), ends at once, so the guard is an orphan: the host's own waitpid(-1) never sees it
// (unless the host is a subreaper). Those children make only system calls (no allocation, no
// lock, no sanitizer runtime), as children sharing a threaded host's memory must, until the
// guard's exec.
#include "HostDeathGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "HostDeathGuardProtocol.h"
#include "UniqueHandle.h"

// The C library's clone under its own name, which no sanitizer intercepts: ThreadSanitizer's
// clone takes every clone for a fork, and would reset the host's own state from a child that
// shares the host's memory.
extern "C" int __clone(int (*function)(void*), void* stack, int flags, void* argument, ...);

namespace spawnlink::os::detail {

// The guard's program (made by the build from platform/guard/).
extern const unsigned char kHostDeathGuardProgram[];
extern const std::size_t kHostDeathGuardProgram_size;

namespace {

// waitid's id type for a pidfd (Linux 5.4); memfd_create's flag for an executable file (Linux
// 6.3; older kernels refuse it as unknown, and every memory file may be run there).
const idtype_t kWaitPidfd = static_cast<idtype_t>(3);
constexpr unsigned kMemfdExec = 0x10;

std::error_code Errno(int value) {
  return {value, std::system_category()};
}

int Fd(const UniqueHandle& handle) {
  return static_cast<int>(handle.get());
}

// What the clone children need, in their starter's memory.
struct GuardStart {
  int program = -1;
  int channel = -1;
  void* guard_stack = nullptr;  // the top of the guard's stack until its exec
  int error = 0;                // set by a child when the guard could not be started
  pid_t guard = -1;
  int pidfd = -1;  // the guard's, in the host's descriptors
};

#define SPAWNLINK_GUARD_CODE \
  __attribute__((no_sanitize("address", "thread", "undefined"), noinline))

// The clone child: the socket's far end becomes descriptor 0, everything else closes at the exec.
SPAWNLINK_GUARD_CODE int ExecGuard(void* raw) {
  auto* start = static_cast<GuardStart*>(raw);
  static const char* const kArgv[] = {"spawnlink-guard", nullptr};
  static const char* const kEnvp[] = {nullptr};
  const long placed = start->channel == kGuardChannelFd
                          ? ::syscall(SYS_fcntl, kGuardChannelFd, F_SETFD, 0)
                          : ::syscall(SYS_dup3, start->channel, kGuardChannelFd, 0);
  if (placed < 0) {
    start->error = errno;
    ::syscall(SYS_exit, 127);
  }
  // (Older kernels: the guard closes them itself, first thing.)
  ::syscall(SYS_close_range, kGuardChannelFd + 1, ~0u, CLOSE_RANGE_CLOEXEC);
  static const char kEmpty[] = "";
  ::syscall(SYS_execveat, start->program, kEmpty, kArgv, kEnvp, AT_EMPTY_PATH);
  start->error = errno;
  ::syscall(SYS_exit, 127);
  return 127;
}

// The middle child, sharing the host's descriptors: starts the guard, waits for its exec (or
// end), and ends, leaving it to whoever takes orphans.
SPAWNLINK_GUARD_CODE int StartGuard(void* raw) {
  auto* start = static_cast<GuardStart*>(raw);
  const int made = ::__clone(ExecGuard, start->guard_stack, CLONE_VM | CLONE_VFORK | CLONE_PIDFD,
                             start, &start->pidfd);
  if (made < 0) {
    start->error = errno;
  } else {
    start->guard = made;
  }
  ::syscall(SYS_exit, 0);
  return 0;
}

// The guard's program in a sealed memory file, open read-only (an executable must have no writer
// on older kernels), at 3 or above.
std::error_code MakeProgramFile(UniqueHandle& program) {
  int fd = ::memfd_create("spawnlink-guard", MFD_CLOEXEC | MFD_ALLOW_SEALING | kMemfdExec);
  if (fd < 0 && errno == EINVAL)
    fd = ::memfd_create("spawnlink-guard", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return Errno(errno);
  UniqueHandle file(fd);
  std::size_t written = 0;
  while (written < kHostDeathGuardProgram_size) {
    const ssize_t wrote =
        ::write(fd, kHostDeathGuardProgram + written, kHostDeathGuardProgram_size - written);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return Errno(wrote < 0 ? errno : EIO);
    written += static_cast<std::size_t>(wrote);
  }
  (void)::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int reader = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader >= 0) file.reset(reader);  // else (no /proc) newer kernels run it as it is
  if (file.get() < 3) {
    const int moved = ::fcntl(Fd(file), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return Errno(errno);
    file.reset(moved);
  }
  program = std::move(file);
  return {};
}

// A message held until the guard's socket has room.
struct Held {
  std::int32_t verb;
  std::int32_t group;
};

// The host's side, one per process.
struct Guard {
  std::mutex mutex;  // guards everything below
  UniqueHandle program;
  UniqueHandle pidfd;  // the current guard's; it stays unreaped while the host has it
  pid_t pid = -1;
  UniqueHandle channel;  // the host's end
  std::uint64_t generation = 0;
  std::vector<pid_t> groups;
  std::vector<Held> held;
  UniqueHandle watch;          // epoll: the pidfd, and the channel while messages are held
  bool watching_room = false;  // the channel is in `watch`

  // The guard has ended (somebody killed it); reaped when it is the host's (a subreaper's).
  bool Lost() {
    pollfd ended{Fd(pidfd), POLLIN, 0};
    if (::poll(&ended, 1, 0) != 1) return false;
    siginfo_t info{};
    (void)::waitid(kWaitPidfd, static_cast<id_t>(Fd(pidfd)), &info, WEXITED | WNOHANG | __WALL);
    return true;
  }

  void Drop() {
    if (watch.valid()) {
      if (pidfd.valid()) (void)::epoll_ctl(Fd(watch), EPOLL_CTL_DEL, Fd(pidfd), nullptr);
      if (watching_room) (void)::epoll_ctl(Fd(watch), EPOLL_CTL_DEL, Fd(channel), nullptr);
    }
    watching_room = false;
    channel.reset();
    pidfd.reset();
    pid = -1;
    held.clear();
  }

  void Watch(int fd, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    (void)::epoll_ctl(Fd(watch), EPOLL_CTL_ADD, fd, &event);
  }

  // The channel is watched for room exactly while messages are held.
  void WatchRoom() {
    const bool wanted = !held.empty() && channel.valid();
    if (!watch.valid() || wanted == watching_room) return;
    if (wanted) {
      Watch(Fd(channel), EPOLLOUT);
    } else {
      (void)::epoll_ctl(Fd(watch), EPOLL_CTL_DEL, Fd(channel), nullptr);
    }
    watching_room = wanted;
  }

  // Sends what is held, in order, as few messages as allowed, up to a full socket.
  void SendHeld() {
    std::size_t done = 0;
    std::int32_t words[kGuardMessageWords];
    while (done < held.size() && channel.valid()) {
      std::size_t next = done;
      std::size_t count = 0;
      words[count++] = held[done].verb;
      while (next < held.size() && held[next].verb == words[0] && count < kGuardMessageWords) {
        words[count++] = held[next++].group;
      }
      ssize_t sent;
      do {
        sent = ::send(Fd(channel), words, count * sizeof words[0], MSG_DONTWAIT | MSG_NOSIGNAL);
      } while (sent < 0 && errno == EINTR);
      if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) break;
        // The guard's end is gone: its replacement is told of every group.
        done = held.size();
        break;
      }
      done = next;
    }
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(done));
    WatchRoom();
  }

  // Blocks every signal of the calling thread while it lives: the clone child runs no handler of
  // the host, and the guard starts with all of them blocked.
  struct AllSignalsBlocked {
    AllSignalsBlocked() {
      sigset_t all;
      sigfillset(&all);
      ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    }
    ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    sigset_t saved;
  };

  std::error_code Make() {
    if (!program.valid()) {
      if (std::error_code error = MakeProgramFile(program)) return error;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return Errno(errno);
    UniqueHandle host_end(ends[0]);
    UniqueHandle guard_end(ends[1]);
    GuardStart start;
    start.program = Fd(program);
    start.channel = ends[1];
    int middle;
    {
      // The children run on these stacks only until the middle one's end; this thread waits
      // until then.
      alignas(64) unsigned char middle_stack[8192];
      alignas(64) unsigned char guard_stack[8192];
      start.guard_stack = guard_stack + sizeof guard_stack;
      AllSignalsBlocked blocked;
      // No exit signal: the host's own waitpid(-1) does not see it either.
      middle = ::__clone(StartGuard, middle_stack + sizeof middle_stack,
                         CLONE_VM | CLONE_VFORK | CLONE_FILES, &start);
    }
    if (middle < 0) return Errno(errno);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(middle), &info, WEXITED | __WALL) != 0 &&
           errno == EINTR) {
    }
    UniqueHandle guard_pidfd(start.pidfd);
    if (start.error != 0) return Errno(start.error);
    pid = start.guard;
    pidfd = std::move(guard_pidfd);
    channel = std::move(host_end);
    ++generation;
    if (watch.valid()) Watch(Fd(pidfd), EPOLLIN);
    // A guard that replaces a lost one takes over the groups registered until then.
    held.clear();
    for (pid_t group : groups) held.push_back({kGuardAdd, static_cast<std::int32_t>(group)});
    SendHeld();
    return {};
  }

  void Hold(std::int32_t verb, pid_t group) {
    if (!channel.valid()) return;
    held.push_back({verb, static_cast<std::int32_t>(group)});
    SendHeld();
  }
};

// Set while this thread forks a child that is to register itself.
thread_local bool starting_child = false;

Guard& TheGuard() {
  static Guard* guard = [] {
    auto* made = new Guard;  // lives as long as the process: children may outlive statics
    // A forked copy of the host neither keeps the guard's channel open (its end would hide the
    // host's) nor shares its guard or its watch (an epoll set is shared across fork, so it is
    // left as it is and only closed); the mutex is held across the fork, so it is whole. (A
    // start's own child, where a sanitizer makes its vfork a fork, keeps the channel: it
    // registers through it.)
    ::pthread_atfork([] { TheGuard().mutex.lock(); }, [] { TheGuard().mutex.unlock(); },
                     [] {
                       Guard& g = TheGuard();
                       if (!starting_child) {
                         g.channel.reset();
                         g.pidfd.reset();
                         g.watch.reset();
                         g.watching_room = false;
                         g.pid = -1;
                         g.groups.clear();
                         g.held.clear();
                       }
                       g.mutex.unlock();
                     });
    return made;
  }();
  return *guard;
}

}  // namespace

std::error_code HostDeathGuardChannel(HostDeathGuardTicket& ticket) {
  Guard& guard = TheGuard();
  std::lock_guard lock(guard.mutex);
  if (guard.channel.valid() && guard.Lost()) guard.Drop();
  if (!guard.channel.valid()) {
    if (std::error_code error = guard.Make()) return error;
  }
  ticket.channel = Fd(guard.channel);
  ticket.generation = guard.generation;
  return {};
}

StartingGuardedChild::StartingGuardedChild() noexcept {
  starting_child = true;
}

StartingGuardedChild::~StartingGuardedChild() {
  starting_child = false;
}

int RegisterWithHostDeathGuard(int channel) noexcept {
  const std::int32_t message[2] = {kGuardAdd, static_cast<std::int32_t>(::getpid())};
  ssize_t sent;
  do {
    sent = ::send(channel, message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent == static_cast<ssize_t>(sizeof message)) return 0;
  if (sent >= 0) return EIO;
  return errno == EWOULDBLOCK || errno == ENOBUFS ? EAGAIN : errno;
}

void HostDeathGuardAdopted(pid_t group, const HostDeathGuardTicket& ticket) {
  Guard& guard = TheGuard();
  std::lock_guard lock(guard.mutex);
  guard.groups.push_back(group);
  // It registered with a guard that has ended since; the new one was not told of it.
  if (ticket.generation != guard.generation) guard.Hold(kGuardAdd, group);
}

void ForgetAtHostDeath(pid_t group) {
  Guard& guard = TheGuard();
  std::lock_guard lock(guard.mutex);
  auto found = std::find(guard.groups.begin(), guard.groups.end(), group);
  if (found != guard.groups.end()) {
    *found = guard.groups.back();
    guard.groups.pop_back();
  }
  guard.Hold(kGuardForget, group);
}

int HostDeathGuardWatch() {
  Guard& guard = TheGuard();
  std::lock_guard lock(guard.mutex);
  if (!guard.watch.valid()) {
    guard.watch.reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!guard.watch.valid()) return -1;
    if (guard.pidfd.valid()) guard.Watch(Fd(guard.pidfd), EPOLLIN);
    guard.watching_room = false;
    guard.WatchRoom();
  }
  return Fd(guard.watch);
}

void ServeHostDeathGuard() {
  Guard& guard = TheGuard();
  std::lock_guard lock(guard.mutex);
  if (!guard.channel.valid()) return;
  if (guard.Lost()) {
    guard.Drop();
    (void)guard.Make();  // failing, the next start tries again
    return;
  }
  guard.SendHeld();
}

pid_t HostDeathGuardPid() {
  Guard& guard = TheGuard();
  std::lock_guard lock(guard.mutex);
  return guard.pid;
}

}  // namespace spawnlink::os::detail
