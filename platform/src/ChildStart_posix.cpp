// The start of a child on POSIX, both sides of it: the parent makes everything ready (the
// program already looked up, argv, the environment, the streams), then a vfork child resets its
// signals, leads a new session, registers its group with the host-death guard, puts its three
// streams in place, closes every other descriptor, takes its terminal and its folder, and execs.
// An errno the child meets on the way comes back through a close-on-exec pipe, so a failed start
// is reported with no child left.
#include "ChildStart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <spawnlink/StartError.h>

#include "HostDeathGuard.h"

namespace spawnlink::os::detail {
namespace {

// What the child of ForkAndExec does between the fork and the exec, all made ready in the parent:
// the child shares the parent's memory and only reads this.
struct ChildPlan {
  const char* path = nullptr;  // already looked up: the child searches no PATH
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* working_directory = nullptr;  // null: the host's
  int streams[3] = {-1, -1, -1};            // for 0, 1 and 2; -1: /dev/null
  int error_pipe = -1;                      // close-on-exec; the child writes its failure there
  int guard_channel = -1;             // >= 0: it registers its group with the host-death guard
  bool controlling_terminal = false;  // its standard input becomes its controlling terminal
};

// Which step of the child's side failed.
enum class ChildStep : int { kStart, kWorkingDirectory, kGuard };

// What the child writes to the error pipe when it cannot run the program.
struct ChildFailure {
  ChildStep step;
  int error;
};

// The child's end when it cannot run the program: the step and its errno to the parent, then
// gone.
[[noreturn]] void ChildFails(const ChildPlan& plan, int error, ChildStep step = ChildStep::kStart) {
  const ChildFailure failure{step, error};
  ssize_t written;
  do {
    written = ::write(plan.error_pipe, &failure, sizeof failure);
  } while (written < 0 && errno == EINTR);
  ::_exit(127);
}

// Makes every descriptor from 3 up close on exec (or closes it), all but the error pipe, which is
// close-on-exec already and must stay open until the exec.
int CloseDescriptorsFrom3(const ChildPlan& plan) {
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // Older kernels: close_range without the flag (Linux 5.9), else one descriptor at a time.
  const unsigned pipe = static_cast<unsigned>(plan.error_pipe);
  if (errno == EINVAL) {
    if ((pipe <= 3 || ::syscall(SYS_close_range, 3u, pipe - 1, 0u) == 0) &&
        ::syscall(SYS_close_range, pipe + 1, ~0u, 0u) == 0) {
      return 0;
    }
    if (errno != ENOSYS) return errno;
  }
  // No descriptor is at or above the soft limit unless the limit was lowered after it was opened.
  rlimit limit{};
  int end = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    end = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
  }
  for (int fd = 3; fd < end; ++fd) {
    if (fd != plan.error_pipe) ::close(fd);
  }
  return 0;
}

// The child's side of the start. Runs in a vfork child, so it makes only async-signal-safe calls,
// writes only its own stack (and errno), and never returns: it ends in execve or _exit. All
// signals are blocked on entry, so no handler of the host runs here.
[[noreturn]] void RunChild(const ChildPlan& plan) {
  // Default dispositions first, while everything is still blocked. The child has its own copy of
  // the table, so the host's handlers stay as they are. (glibc refuses its two internal signals;
  // exec resets their handlers.)
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) (void)::sigaction(signal, &default_action, nullptr);
  }
  if (::setsid() < 0) ChildFails(plan, errno);
  // Its group dies with the host from here on, whichever thread started it. Before the exec, so
  // that the program never runs unregistered; a host that has died meanwhile is seen by the guard
  // only once this child's copy of the channel closes at the exec, after it has registered.
  if (plan.guard_channel >= 0) {
    if (int error = detail::RegisterWithHostDeathGuard(plan.guard_channel)) {
      ChildFails(plan, error, ChildStep::kGuard);
    }
  }

  // The three streams: each source is first copied above 2, so that no dup2 below overwrites a
  // source still to come (a given handle may itself be 0, 1 or 2), and no dup2 is onto itself,
  // which would leave the close-on-exec flag set.
  int sources[3];
  for (int target = 0; target < 3; ++target) {
    int fd = plan.streams[target];
    bool opened = false;
    if (fd < 0) {
      // A stream not given reads nothing and writes nowhere, rather than sharing ours.
      fd = ::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      if (fd < 0) ChildFails(plan, errno);
      opened = true;
    }
    if (opened && fd > 2) {
      sources[target] = fd;
      continue;
    }
    sources[target] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (sources[target] < 0) ChildFails(plan, errno);
    if (opened) ::close(fd);
  }
  for (int target = 0; target < 3; ++target) {
    if (::dup2(sources[target], target) < 0) ChildFails(plan, errno);
  }
  if (int error = CloseDescriptorsFrom3(plan)) ChildFails(plan, error);
  // The new session has no controlling terminal yet; the terminal on 0 becomes it.
  if (plan.controlling_terminal && ::ioctl(0, TIOCSCTTY, 0) != 0) ChildFails(plan, errno);

  // Before the exec: a relative program path is then taken from the child's folder.
  if (plan.working_directory != nullptr && ::chdir(plan.working_directory) != 0) {
    ChildFails(plan, errno, ChildStep::kWorkingDirectory);
  }

  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  ::execve(plan.path, plan.argv, plan.envp);
  ChildFails(plan, errno);
}

// vfork: the parent waits (this thread only) until the child has exec'd or ended, and no page of
// the host is copied, which keeps the start as fast as posix_spawn's, which glibc builds the same
// way. Apart from this frame, which it never returns to, the child touches only RunChild's stack.
// The sanitizers intercept vfork (ThreadSanitizer turns it into fork), so this stays sound there.
[[gnu::noinline]] pid_t ForkAndExec(const ChildPlan& plan) {
  pid_t pid = ::vfork();
  if (pid == 0) RunChild(plan);
  return pid;
}

// The signal mask of the calling thread, all blocked while it lives: neither a handler of the host
// nor a signal meant for the host runs in the child before it resets its dispositions.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

std::error_code StartChild(const StartInfo& info, const std::string& path,
                           const std::string& working_directory, const std::vector<char*>& argv,
                           const std::vector<char*>& envp, pid_t& pid) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::error_code(errno, std::system_category());
  UniqueHandle reader(fds[0]);
  UniqueHandle writer(fds[1]);
  if (fds[1] <= 2) {
    // A host with 0, 1 or 2 closed: the child's streams go there, so its end of the pipe must not.
    int moved = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return std::error_code(errno, std::system_category());
    writer.reset(moved);
    fds[1] = moved;
  }

  ChildPlan plan;
  plan.path = path.c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.working_directory = working_directory.empty() ? nullptr : working_directory.c_str();
  const NativeHandle terminal =
      info.terminal != nullptr ? info.terminal->ChildEnd() : kInvalidHandle;
  const NativeHandle streams[3] = {info.terminal != nullptr ? terminal : info.std_input,
                                   info.terminal != nullptr ? terminal : info.std_output,
                                   info.std_error};
  for (int target = 0; target < 3; ++target) {
    plan.streams[target] =
        streams[target] == kInvalidHandle ? -1 : static_cast<int>(streams[target]);
  }
  plan.error_pipe = fds[1];
  detail::HostDeathGuardTicket guard;
  if (info.kill_on_host_exit) {
    if (std::error_code error = detail::HostDeathGuardChannel(guard)) return error;
    plan.guard_channel = guard.channel;
  }
  plan.controlling_terminal = info.terminal != nullptr;
  {
    AllSignalsBlocked blocked;
    detail::StartingGuardedChild starting;
    pid = ForkAndExec(plan);
  }
  if (pid < 0) return std::error_code(errno, std::system_category());
  writer.reset();

  // End of file: the exec succeeded (the pipe closed with it). A failure: the child is gone.
  ChildFailure failure{ChildStep::kStart, 0};
  ssize_t got;
  do {
    got = ::read(fds[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  if (got == 0) {
    if (info.kill_on_host_exit) detail::HostDeathGuardAdopted(pid, guard);
    return {};
  }
  if (got != static_cast<ssize_t>(sizeof failure)) {
    failure = {ChildStep::kStart, got < 0 ? errno : EIO};
    ::kill(pid, SIGKILL);
  }
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that failed to register left nothing for the guard to forget (a forget would take a
  // later owner of its pid, registered meanwhile).
  if (info.kill_on_host_exit && failure.step != ChildStep::kGuard) detail::ForgetAtHostDeath(pid);
  pid = -1;
  switch (failure.step) {
    case ChildStep::kWorkingDirectory:
      return {failure.error, WorkingDirectoryErrorCategory()};
    case ChildStep::kGuard:
      if (failure.error == EAGAIN) return StartError::kHostGuardUnresponsive;
      break;
    case ChildStep::kStart:
      break;
  }
  return {failure.error, std::system_category()};
}

}  // namespace spawnlink::os::detail
