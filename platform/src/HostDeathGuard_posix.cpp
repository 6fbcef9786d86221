// The host-death guard on Linux. The guard is made by a raw clone with no exit signal: like
// fork, it runs on a copy of the host's memory, but from its first instruction it makes only
// system calls of its own (no allocation, no lock, no sanitizer runtime), as a fork child of a
// threaded host must.
#include "HostDeathGuard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

namespace spawnlink::os::detail {
namespace {

// One message from the host or a child to the guard.
struct Message {
  std::int32_t add;  // 1: register `group`; 0: forget it
  std::int32_t group;
};

long Raw(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
         long f = 0) noexcept {
  return ::syscall(number, a, b, c, d, e, f);
}

// The guard's groups, in pages of its own.
struct GroupTable {
  std::int32_t* groups = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;  // in entries
};

#define SPAWNLINK_GUARD_CODE \
  __attribute__((no_sanitize("address", "thread", "undefined"), noinline))

SPAWNLINK_GUARD_CODE void GuardAdd(GroupTable& table, std::int32_t group) noexcept {
  if (table.count == table.capacity) {
    const std::size_t old_bytes = table.capacity * sizeof(std::int32_t);
    const std::size_t new_bytes = old_bytes == 0 ? 4096 : old_bytes * 2;
    void* memory =
        old_bytes == 0
            ? reinterpret_cast<void*>(Raw(SYS_mmap, 0, static_cast<long>(new_bytes),
                                          PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                                          0))
            : reinterpret_cast<void*>(Raw(SYS_mremap, reinterpret_cast<long>(table.groups),
                                          static_cast<long>(old_bytes),
                                          static_cast<long>(new_bytes), MREMAP_MAYMOVE));
    if (memory == MAP_FAILED) return;  // nothing more can be held; what is held still dies
    table.groups = static_cast<std::int32_t*>(memory);
    table.capacity = new_bytes / sizeof(std::int32_t);
  }
  table.groups[table.count++] = group;
}

SPAWNLINK_GUARD_CODE void GuardForget(GroupTable& table, std::int32_t group) noexcept {
  for (std::size_t i = table.count; i-- > 0;) {
    if (table.groups[i] == group) {
      table.groups[i] = table.groups[--table.count];
      return;
    }
  }
}

// The guard's whole life. It leaves the host's session (no terminal signal reaches it), blocks
// every signal it can (the host's handlers are not its own), holds no descriptor but its channel
// and no folder, then follows the messages until the host's end of the channel is gone.
[[noreturn]] SPAWNLINK_GUARD_CODE void GuardMain(int channel) noexcept {
  std::uint64_t all = ~std::uint64_t{0};
  Raw(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&all), 0, sizeof all);
  Raw(SYS_setsid);
  static const char kName[] = "spawnlink-guard";
  Raw(SYS_prctl, PR_SET_NAME, reinterpret_cast<long>(kName));
  static const char kRoot[] = "/";
  Raw(SYS_chdir, reinterpret_cast<long>(kRoot));
  if (channel > 0) Raw(SYS_close_range, 0, channel - 1, 0);
  if (Raw(SYS_close_range, channel + 1, ~0u, 0) != 0) {
    for (int fd = channel + 1; fd < 65536; ++fd) Raw(SYS_close, fd);
  }
  GroupTable table;
  for (;;) {
    Message message{};
    const long got =
        Raw(SYS_recvfrom, channel, reinterpret_cast<long>(&message), sizeof message, 0, 0, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<long>(sizeof message)) break;  // the host is gone
    if (message.group <= 1) continue;
    if (message.add != 0) {
      GuardAdd(table, message.group);
    } else {
      GuardForget(table, message.group);
    }
  }
  for (std::size_t i = 0; i < table.count; ++i) Raw(SYS_kill, -table.groups[i], SIGKILL);
  Raw(SYS_exit_group, 0);
  __builtin_unreachable();
}

// Returns in the host with the guard's pid; the guard itself never returns from here.
SPAWNLINK_GUARD_CODE long CloneGuard(int guard_end) noexcept {
  // No exit signal: the host's waitpid(-1) does not wait for the guard, nor does SIGCHLD tell of
  // its end.
  const long pid = Raw(SYS_clone, 0, 0, 0, 0, 0);
  if (pid == 0) GuardMain(guard_end);
  return pid;
}

Message Add(pid_t group) {
  return {1, static_cast<std::int32_t>(group)};
}

bool Send(int channel, const Message& message) noexcept {
  ssize_t sent;
  do {
    sent = ::send(channel, &message, sizeof message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof message);
}

// The host's side, one per process.
struct Guard {
  std::mutex mutex;  // guards everything below
  pid_t pid = -1;    // unreaped while the host has it, so it cannot name another process
  int channel = -1;  // the host's end
  std::vector<pid_t> groups;

  // The guard has ended (somebody killed it): its zombie is reaped.
  bool Lost() {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | __WALL) != 0) {
      return errno == ECHILD;  // reaped by another part of the host
    }
    return info.si_pid != 0;
  }

  void Drop() {
    if (channel >= 0) ::close(channel);
    channel = -1;
    pid = -1;
  }

  std::error_code Make() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
      return {errno, std::system_category()};
    }
    const long made = CloneGuard(ends[1]);
    const int error = errno;
    ::close(ends[1]);
    if (made < 0) {
      ::close(ends[0]);
      return {error, std::system_category()};
    }
    pid = static_cast<pid_t>(made);
    channel = ends[0];
    // A guard that replaces a lost one takes over the groups registered until then.
    for (pid_t group : groups) (void)Send(channel, Add(group));
    return {};
  }
};

// Set while this thread forks a child that is to register itself.
thread_local bool starting_child = false;

Guard& TheGuard() {
  static Guard* guard = [] {
    auto* made = new Guard;  // lives as long as the process: children may outlive statics
    // A forked copy of the host neither keeps the guard's channel open (its end would hide the
    // host's) nor shares its guard; the mutex is held across the fork, so it is whole.
    // (A start's own child, where a sanitizer makes its vfork a fork, keeps the channel: it
    // registers through it.)
    ::pthread_atfork([] { TheGuard().mutex.lock(); }, [] { TheGuard().mutex.unlock(); },
                     [] {
                       Guard& g = TheGuard();
                       if (!starting_child) {
                         if (g.channel >= 0) ::close(g.channel);
                         g.channel = -1;
                         g.pid = -1;
                         g.groups.clear();
                       }
                       g.mutex.unlock();
                     });
    return made;
  }();
  return *guard;
}

}  // namespace

std::error_code HostDeathGuardChannel(int& channel) {
  Guard& guard = TheGuard();
  std::lock_guard lock(guard.mutex);
  if (guard.channel >= 0 && guard.Lost()) guard.Drop();
  if (guard.channel < 0) {
    if (std::error_code error = guard.Make()) return error;
  }
  channel = guard.channel;
  return {};
}

StartingGuardedChild::StartingGuardedChild() noexcept {
  starting_child = true;
}

StartingGuardedChild::~StartingGuardedChild() {
  starting_child = false;
}

int RegisterWithHostDeathGuard(int channel) noexcept {
  const Message message{1, static_cast<std::int32_t>(::getpid())};
  return Send(channel, message) ? 0 : (errno != 0 ? errno : EPIPE);
}

void HostDeathGuardAdopted(pid_t group) {
  Guard& guard = TheGuard();
  std::lock_guard lock(guard.mutex);
  guard.groups.push_back(group);
}

void ForgetAtHostDeath(pid_t group) {
  Guard& guard = TheGuard();
  std::lock_guard lock(guard.mutex);
  auto found = std::find(guard.groups.begin(), guard.groups.end(), group);
  if (found != guard.groups.end()) {
    *found = guard.groups.back();
    guard.groups.pop_back();
  }
  if (guard.channel >= 0) (void)Send(guard.channel, Message{0, static_cast<std::int32_t>(group)});
}

}  // namespace spawnlink::os::detail
