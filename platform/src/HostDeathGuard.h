#pragma once
// The host-death guard (POSIX): a small process of the host's own that ends the process groups of
// the host's children when the host ends, however it ends (SIGKILL and the OOM killer included).
//
// The guard is a program of its own, a few pages free-standing (platform/guard/), whose bytes the
// library carries: at the first start that asks for it they are put in a sealed memory file and
// run, with one end of a socket pair whose other end only the host holds, as an orphan (the
// child of a vfork-like child that ends at once), so that the host's own waitpid(-1) never sees
// it, unless the host is a subreaper; the host holds a pidfd of it. The guard shares no page with
// its host, and its size does not depend on the host's. A system
// that refuses to run a memory file (vm.memfd_noexec = 2) fails such a start with the system's
// reason (EACCES); no child then runs unguarded.
//
// A child that is to die with its host registers its process group there itself, between its
// fork and its exec, so no moment exists at which it runs unregistered; the host forgets the
// group once it has reaped the child. When the host ends, the socket reports its end to the
// guard, which kills every group still registered and exits.
//
// Nothing waits on the guard: every message is sent without blocking. A child whose register
// finds no room (the guard stopped by a debugger, SIGSTOP or a frozen cgroup) fails its start
// with StartError::kHostGuardUnresponsive; a forget that finds no room is held and sent once
// there is. The guard's end (somebody killed it) is seen at once by the thread that serves
// HostDeathGuardWatch (each engine's, through its Poller), which makes a new guard holding the
// groups registered until then; with no such thread, the next start does.
//
// Out of its reach: a descendant that has left the child's process group (setsid, setpgid, as a
// daemon or a job-control shell does); a group whose leader the host has already reaped; and,
// while the guard is stopped, or between a killed guard's end and its replacement (the time the
// host takes to start the new one), the host's own death.
#include <sys/types.h>

#include <cstdint>
#include <system_error>

namespace spawnlink::os::detail {

// What a start needs of the guard: the handle a child registers itself through
// (RegisterWithHostDeathGuard) and which guard it is.
struct HostDeathGuardTicket {
  int channel = -1;
  std::uint64_t generation = 0;
};

// Main thread or any thread: makes sure this host has a live guard and gives the ticket of a
// start. Fails with the system's error when no guard can be made; then no child should start that
// is meant to die with its host.
std::error_code HostDeathGuardChannel(HostDeathGuardTicket& ticket);

// Held by the thread that forks such a child: a fork handler of the guard (which lets a copy of
// the host made by fork drop the guard's channel) leaves that child its channel.
class StartingGuardedChild {
 public:
  StartingGuardedChild() noexcept;
  ~StartingGuardedChild();
  StartingGuardedChild(const StartingGuardedChild&) = delete;
  StartingGuardedChild& operator=(const StartingGuardedChild&) = delete;
};

// The child, between its fork and its exec: registers its own process group (its pid; it leads
// its session) without waiting. Async-signal-safe. The system's error when the guard could not be
// told: EAGAIN when its socket is full.
int RegisterWithHostDeathGuard(int channel) noexcept;

// The host has registered `group`, which registered itself with the guard of `ticket`, in its
// records; a guard made since is told of it too.
void HostDeathGuardAdopted(pid_t group, const HostDeathGuardTicket& ticket);

// The host no longer owns `group` (its leader is reaped): the guard forgets it. Never waits.
void ForgetAtHostDeath(pid_t group);

// A descriptor, the same for the host's life, that is readable whenever the guard needs the host:
// it has ended, or held messages have room now. -1 when none can be made. The thread that waits
// on it calls ServeHostDeathGuard when it is readable.
int HostDeathGuardWatch();

// Replaces a guard that has ended, with the groups registered until then, and sends what was
// held. Never waits on the guard.
void ServeHostDeathGuard();

// For tests: the pid of the current guard, -1 when there is none.
pid_t HostDeathGuardPid();

}  // namespace spawnlink::os::detail
