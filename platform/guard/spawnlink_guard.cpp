// The host-death guard's own program (Linux). The platform library carries its bytes and starts
// it from a memory file at a host's first start of a child that is to die with the host (see
// HostDeathGuard.h). It is built free-standing: no C library, no start-up code, no allocator, only
// system calls, so that its resident size is a few pages whatever the size of its host.
//
// It is given the socket's far end as descriptor 0 and all signals blocked. It leaves the host's
// session, closes every other descriptor, leaves the host's folder, then follows the messages
// (HostDeathGuardProtocol.h) until the host's end of the socket is gone: then it kills every
// group still registered, and exits.
#include <asm/unistd.h>
#include <linux/mman.h>
#include <linux/prctl.h>

#include <cstddef>
#include <cstdint>

#include "HostDeathGuardProtocol.h"

#if defined(SPAWNLINK_GUARD_WITH_LIBC)
#include <unistd.h>

#include <cerrno>
#endif

namespace {

using spawnlink::os::detail::kGuardAdd;
using spawnlink::os::detail::kGuardChannelFd;
using spawnlink::os::detail::kGuardMessageWords;

#if defined(SPAWNLINK_GUARD_WITH_LIBC)
// Other processors: the C library's system call, in a static program.
long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
          long f = 0) noexcept {
  const long result = ::syscall(number, a, b, c, d, e, f);
  return result == -1 ? -errno : result;
}
#elif defined(__x86_64__)
long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
          long f = 0) noexcept {
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  register long r9 asm("r9") = f;
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
               : "rcx", "r11", "memory");
  return result;
}
// The kernel enters _start with the stack aligned to 16 bytes, not as a call leaves it.
#define SPAWNLINK_GUARD_ENTRY __attribute__((force_align_arg_pointer))
#elif defined(__aarch64__)
long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
          long f = 0) noexcept {
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  register long x4 asm("x4") = e;
  register long x5 asm("x5") = f;
  asm volatile("svc 0"
               : "+r"(x0)
               : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
               : "memory");
  return x0;
}
#define SPAWNLINK_GUARD_ENTRY
#else
#error "the host-death guard's system calls: build it with SPAWNLINK_GUARD_WITH_LIBC"
#endif

constexpr long kEintr = -4;
constexpr int kSigkill = 9;

// The registered groups, in pages of the guard's own; a group may be there more than once (a
// reused pid registered anew before the host's forget of its former owner arrived): a forget
// takes one.
struct GroupTable {
  std::int32_t* groups = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;  // in entries
};

void Add(GroupTable& table, std::int32_t group) noexcept {
  if (table.count == table.capacity) {
    const std::size_t old_bytes = table.capacity * sizeof(std::int32_t);
    const std::size_t new_bytes = old_bytes == 0 ? 4096 : old_bytes * 2;
    const long memory =
        old_bytes == 0
            ? Call(__NR_mmap, 0, static_cast<long>(new_bytes), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
            : Call(__NR_mremap, reinterpret_cast<long>(table.groups), static_cast<long>(old_bytes),
                   static_cast<long>(new_bytes), MREMAP_MAYMOVE);
    if (memory < 0 && memory > -4096) return;  // nothing more can be held; what is held still dies
    table.groups = reinterpret_cast<std::int32_t*>(memory);
    table.capacity = new_bytes / sizeof(std::int32_t);
  }
  table.groups[table.count++] = group;
}

void Forget(GroupTable& table, std::int32_t group) noexcept {
  for (std::size_t i = table.count; i-- > 0;) {
    if (table.groups[i] == group) {
      table.groups[i] = table.groups[--table.count];
      return;
    }
  }
}

std::int32_t message[kGuardMessageWords];

[[noreturn]] void GuardMain() noexcept {
  // Whatever the starter's mask was: no signal but SIGKILL and SIGSTOP reaches the guard.
  const std::uint64_t all = ~std::uint64_t{0};
  Call(__NR_rt_sigprocmask, 2 /* SIG_SETMASK */, reinterpret_cast<long>(&all), 0, sizeof all);
  Call(__NR_setsid);
  static const char kName[] = "spawnlink-guard";
  Call(__NR_prctl, PR_SET_NAME, reinterpret_cast<long>(kName));
  static const char kRoot[] = "/";
  Call(__NR_chdir, reinterpret_cast<long>(kRoot));
  if (Call(__NR_close_range, kGuardChannelFd + 1, ~0u, 0) != 0) {
    for (int fd = kGuardChannelFd + 1; fd < 65536; ++fd) Call(__NR_close, fd);
  }
  GroupTable table;
  for (;;) {
    const long got =
        Call(__NR_recvfrom, kGuardChannelFd, reinterpret_cast<long>(message), sizeof message, 0);
    if (got == kEintr) continue;
    if (got <= 0) break;  // the host is gone (0), or the socket is (an error)
    const std::size_t words = static_cast<std::size_t>(got) / sizeof(std::int32_t);
    for (std::size_t i = 1; i < words; ++i) {
      const std::int32_t group = message[i];
      if (group <= 1) continue;
      if (message[0] == kGuardAdd) {
        Add(table, group);
      } else {
        Forget(table, group);
      }
    }
  }
  for (std::size_t i = 0; i < table.count; ++i) Call(__NR_kill, -table.groups[i], kSigkill);
  for (;;) Call(__NR_exit_group, 0);
}

}  // namespace

#if defined(SPAWNLINK_GUARD_WITH_LIBC)
int main() {
  GuardMain();
}
#else
extern "C" [[noreturn]] SPAWNLINK_GUARD_ENTRY void _start() {
  GuardMain();
}
#endif
