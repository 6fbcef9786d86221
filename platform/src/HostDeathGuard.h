#pragma once
// The host-death guard (POSIX): a small process of the host's own that ends the process groups of
// the host's children when the host ends, however it ends (SIGKILL and the OOM killer included).
//
// The guard is made at the first start that asks for it: a copy of the host, in a session of its
// own, holding nothing but one end of a socket pair whose other end only the host holds. A child
// that is to die with its host registers its process group there itself, between its fork and its
// exec, so no moment exists at which it runs unregistered; the host forgets the group once it has
// reaped the child. When the host ends, the socket reports its end to the guard, which kills every
// group still registered and exits. The guard is a "clone" child that sends no SIGCHLD: a host's
// own waitpid(-1) never sees it. A guard that has been killed is replaced at the next start, with
// the groups registered until then.
//
// Out of its reach: a descendant that has left the child's process group (setsid, setpgid, as a
// daemon or a job-control shell does), and a group whose leader the host has already reaped.
#include <sys/types.h>

#include <system_error>

namespace spawnlink::os::detail {

// Main thread or any thread: makes sure this host has a live guard and gives the handle a child
// registers itself through (RegisterWithHostDeathGuard). Fails with the system's error when no
// guard can be made; then no child should start that is meant to die with its host.
std::error_code HostDeathGuardChannel(int& channel);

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
// its session). Async-signal-safe. The system's error when the guard could not be told.
int RegisterWithHostDeathGuard(int channel) noexcept;

// The host has registered `group` in its records (the child told the guard itself).
void HostDeathGuardAdopted(pid_t group);

// The host no longer owns `group` (its leader is reaped): the guard forgets it.
void ForgetAtHostDeath(pid_t group);

}  // namespace spawnlink::os::detail
