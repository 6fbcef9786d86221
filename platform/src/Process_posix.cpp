// Process on POSIX: started into a new session, owned through a pidfd. A child that dies with its
// host (it registers its process group with the host-death guard itself, before its exec), or
// that takes a terminal as its controlling terminal, is started by our own vfork and exec, as
// only the child itself can do either; any other through posix_spawn. The pidfd can
// never name a reused pid; the child stays unreaped (so its pid and process group stay ours) until
// the Process has read its status, and the destructor always reaps it.
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <spawnlink/CommandLine.h>
#include <spawnlink/StartError.h>

#include "ChildEnvironment.h"
#include "HostDeathGuard.h"
#include "NiceValue.h"
#include "ProgramLookup.h"

extern char** environ;

namespace spawnlink::os {

struct Process::State {
  pid_t pid = -1;
  UniqueHandle pidfd;
  std::mutex mutex;  // guards everything below
  bool reaped = false;
  std::uint32_t exit_code = kStillActive;
  bool guarded = false;         // registered with the host-death guard
  bool kill_requested = false;  // Kill or AskToStop was called before the child ended
  bool stop_asked = false;      // AskToStop: however the child ends, it reports kill_code
  std::uint32_t kill_code = 0;
  ExitDetail detail;
};

namespace {

// The pidfd calls by number: glibc 2.36's <sys/pidfd.h> cannot be included from C++.
int PidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// waitid's id type for a pidfd (Linux 5.4).
const idtype_t kWaitPidfd = static_cast<idtype_t>(3);

std::error_code Errno(int value) {
  return {value, std::system_category()};
}

int NiceFor(std::uint32_t priority_class) {
  switch (priority_class) {
    case IdlePriorityClass:
      return 19;
    case HighPriorityClass:
      return -10;
    case RealtimePriorityClass:
      return -20;
    default:
      return 0;
  }
}

// Reaps the child if it has ended (or, with `block`, once it ends). Caller holds the mutex.
void Reap(Process::State& s, bool block) {
  if (s.reaped) return;
  siginfo_t info{};
  int options = WEXITED | (block ? 0 : WNOHANG);
  int rc;
  do {
    rc = ::waitid(kWaitPidfd, static_cast<id_t>(s.pidfd.get()), &info, options);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // ECHILD: someone else reaped it (the host reaps all children, or ignores SIGCHLD). It has
    // ended, but its status is lost.
    if (errno == ECHILD) {
      s.reaped = true;
      if (s.guarded) detail::ForgetAtHostDeath(s.pid);
      s.detail.stop_requested = s.kill_requested;
      // Nothing tells how it ended: after a stop of ours, as stopped.
      s.detail.ended_by_stop = s.kill_requested;
      s.exit_code = s.kill_requested ? s.kill_code : kExitStatusUnknown;
    }
    return;
  }
  if (info.si_pid == 0) return;  // still running
  s.reaped = true;
  // Its pid, and with it its group id, may now be reused: the guard must no longer kill it.
  if (s.guarded) detail::ForgetAtHostDeath(s.pid);
  ExitDetail& d = s.detail;
  d.known = true;
  d.stop_requested = s.kill_requested;
  if (info.si_code == CLD_EXITED) {
    d.exited = true;
    d.status = info.si_status;
    d.raw = static_cast<std::uint32_t>(info.si_status & 0xff) << 8;
  } else {
    d.signal = info.si_status;
    d.core_dumped = info.si_code == CLD_DUMPED;
    switch (d.signal) {
      case SIGSEGV:
      case SIGBUS:
      case SIGILL:
      case SIGFPE:
      case SIGABRT:
      case SIGTRAP:
      case SIGSYS:
        d.crashed = true;
        break;
      default:
        break;
    }
    d.raw = static_cast<std::uint32_t>(info.si_status & 0x7f) | (d.core_dumped ? 0x80u : 0u);
  }
  // The wait status decides: a child that exited keeps its own status, also when a stop came
  // while its exit was already under way, or when it answered a request to stop by exiting. Only
  // a death by the signal we sent reports the code we were given.
  d.ended_by_stop = !d.exited && s.kill_requested &&
                    (d.signal == SIGKILL || (s.stop_asked && d.signal == SIGTERM));
  if (d.ended_by_stop) {
    s.exit_code = s.kill_code;
  } else if (d.exited) {
    s.exit_code = static_cast<std::uint32_t>(d.status);
  } else {
    s.exit_code = static_cast<std::uint32_t>(-d.signal);
  }
}

// Sends SIGKILL to the child and its process group. Caller holds the mutex and the child is not
// reaped, so neither its pid nor its group id can have been reused.
void KillGroup(Process::State& s) {
  (void)PidfdSendSignal(static_cast<int>(s.pidfd.get()), SIGKILL);
  (void)::kill(-s.pid, SIGKILL);
}

// Whether the child can be started in `folder` (empty: the host's): it is a folder we may enter.
std::error_code CheckWorkingDirectory(const std::string& folder) {
  if (folder.empty()) return {};
  struct stat entry;
  int error = 0;
  if (::stat(folder.c_str(), &entry) != 0) {
    error = errno;
  } else if (!S_ISDIR(entry.st_mode)) {
    error = ENOTDIR;
  } else if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0) {
    error = errno;
  }
  if (error == 0) return {};
  return {error, WorkingDirectoryErrorCategory()};
}

// posix_spawn's file actions and attributes, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actions_made = false;
  bool attributes_made = false;
  ~SpawnSetup() {
    if (actions_made) posix_spawn_file_actions_destroy(&actions);
    if (attributes_made) posix_spawnattr_destroy(&attributes);
  }
  // Copies, above 2, of the given handles that sit at 0, 1 or 2, held until the child is made.
  UniqueHandle raised[3];
};

int PrepareSpawn(const StartInfo& info, SpawnSetup& setup) {
  int rc = posix_spawn_file_actions_init(&setup.actions);
  if (rc != 0) return rc;
  setup.actions_made = true;
  NativeHandle streams[3] = {info.std_input, info.std_output, info.std_error};
  // The dup2s run one after the other: a source at 0, 1 or 2 could be replaced by an earlier one
  // before its turn, and a dup2 onto itself would keep its close-on-exec flag. Sources above 2
  // have neither problem.
  for (int target = 0; target < 3; ++target) {
    if (streams[target] == kInvalidHandle || streams[target] > 2) continue;
    const int copy = ::fcntl(static_cast<int>(streams[target]), F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return errno;
    setup.raised[target].reset(copy);
    streams[target] = copy;
  }
  for (int target = 0; target < 3; ++target) {
    if (streams[target] != kInvalidHandle) {
      rc = posix_spawn_file_actions_adddup2(&setup.actions, static_cast<int>(streams[target]),
                                            target);
    } else {
      // A stream not given reads nothing and writes nowhere, rather than sharing ours.
      rc = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                            target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (rc != 0) return rc;
  }
  rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (rc != 0) return rc;

  rc = posix_spawnattr_init(&setup.attributes);
  if (rc != 0) return rc;
  setup.attributes_made = true;
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigset_t mask;
  sigemptyset(&mask);
  rc = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &mask);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  return rc;
}

// What the child of ForkAndExec does between the fork and the exec, all made ready in the parent:
// the child shares the parent's memory and only reads this.
struct ChildPlan {
  const char* path = nullptr;  // already looked up: the child searches no PATH
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* working_directory = nullptr;  // null: the host's
  int streams[3] = {-1, -1, -1};            // for 0, 1 and 2; -1: /dev/null
  int error_pipe = -1;                      // close-on-exec; the child writes its errno there
  int guard_channel = -1;             // >= 0: it registers its group with the host-death guard
  bool controlling_terminal = false;  // its standard input becomes its controlling terminal
};

// The child's end when it cannot run the program: its errno to the parent, then gone.
[[noreturn]] void ChildFails(const ChildPlan& plan, int error) {
  ssize_t written;
  do {
    written = ::write(plan.error_pipe, &error, sizeof error);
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
    if (int error = detail::RegisterWithHostDeathGuard(plan.guard_channel)) ChildFails(plan, error);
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
  // Its failure goes to the parent negated, so that it is told from the program's.
  if (plan.working_directory != nullptr && ::chdir(plan.working_directory) != 0) {
    ChildFails(plan, -errno);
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

// Starts the program through vfork and exec: registered with the host-death guard when it is to
// die with its host, with its terminal when it has one.
std::error_code StartThroughVfork(const StartInfo& info, const std::string& path,
                                  const std::string& working_directory,
                                  const std::vector<char*>& argv, const std::vector<char*>& envp,
                                  pid_t& pid) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Errno(errno);
  UniqueHandle reader(fds[0]);
  UniqueHandle writer(fds[1]);
  if (fds[1] <= 2) {
    // A host with 0, 1 or 2 closed: the child's streams go there, so its end of the pipe must not.
    int moved = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return Errno(errno);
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
  if (info.kill_on_host_exit) {
    if (std::error_code error = detail::HostDeathGuardChannel(plan.guard_channel)) return error;
  }
  plan.controlling_terminal = info.terminal != nullptr;
  {
    AllSignalsBlocked blocked;
    detail::StartingGuardedChild starting;
    pid = ForkAndExec(plan);
  }
  if (pid < 0) return Errno(errno);
  writer.reset();

  // End of file: the exec succeeded (the pipe closed with it). An errno (negated: the working
  // folder's): the child is gone.
  int error = 0;
  ssize_t got;
  do {
    got = ::read(fds[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return {};
  if (got != static_cast<ssize_t>(sizeof error)) {
    error = got < 0 ? errno : EIO;
    ::kill(pid, SIGKILL);
  }
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (info.kill_on_host_exit) detail::ForgetAtHostDeath(pid);
  pid = -1;
  if (error < 0) return {-error, WorkingDirectoryErrorCategory()};
  return Errno(error);
}
}  // namespace

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::error_code Process::Start(const StartInfo& info, std::unique_ptr<Process>& process) {
  // A NUL would silently cut the argument it is in: the line is refused instead.
  if (info.command_line.find('\0') != std::string_view::npos) return StartError::kNulInCommandLine;
  // Nor may an environment entry be cut short by one.
  if (info.environment_changes != nullptr) {
    for (const std::string& change : *info.environment_changes) {
      if (change.find('\0') != std::string::npos) return StartError::kNulInEnvironment;
    }
  }
  std::optional<std::vector<std::string>> words = SplitCommandLine(info.command_line);
  if (!words) return StartError::kUnbalancedQuote;
  if (words->empty()) return StartError::kEmptyCommandLine;

  // The child's environment, composed here: the host's own is read, never changed.
  std::vector<std::string> environment;
  if (info.inherit_environment) {
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  }
  if (info.environment_changes != nullptr) {
    environment = ApplyEnvironmentChanges(std::move(environment), *info.environment_changes,
                                          /*ignore_case=*/false);
  }
  std::optional<std::string> search_path;
  if (auto value = EnvironmentValue(environment, "PATH", /*ignore_case=*/false)) {
    search_path.emplace(*value);
  }
  // A folder the child cannot enter fails the start, before any child and before the program is
  // looked for, with the system's reason in a category that names the folder.
  const std::string working_directory(info.working_directory);
  if (std::error_code error = CheckWorkingDirectory(working_directory)) return error;
  std::string path;
  if (std::error_code error =
          detail::FindProgram(words->front(), search_path ? &*search_path : nullptr, path)) {
    return error;
  }

  std::vector<char*> argv;
  argv.reserve(words->size() + 1);
  for (std::string& word : *words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  if (info.kill_on_host_exit || info.terminal != nullptr) {
    // A failed exec (missing program, no permission) is reported here, with no child left.
    if (std::error_code error = StartThroughVfork(info, path, working_directory, argv, envp, pid)) {
      return error;
    }
  } else {
    SpawnSetup setup;
    if (int rc = PrepareSpawn(info, setup)) return Errno(rc);
    if (!working_directory.empty()) {
      // Before the exec: a relative program path is then taken from the child's folder.
      if (int rc =
              posix_spawn_file_actions_addchdir_np(&setup.actions, working_directory.c_str())) {
        return Errno(rc);
      }
    }
    // glibc reports a failed exec (missing program, no permission) here, with no child left. A
    // folder that went away since it was checked failed its chdir.
    if (int rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(),
                               envp.data())) {
      if (std::error_code folder = CheckWorkingDirectory(working_directory)) return folder;
      return Errno(rc);
    }
  }

  int pidfd = PidfdOpen(pid);  // close-on-exec by itself
  if (pidfd < 0) {
    std::error_code error = Errno(errno);
    ::kill(pid, SIGKILL);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (info.kill_on_host_exit) detail::ForgetAtHostDeath(pid);
    return error;
  }
  auto state = std::make_unique<State>();
  state->pid = pid;
  state->pidfd.reset(pidfd);
  if (info.kill_on_host_exit) {
    state->guarded = true;
    detail::HostDeathGuardAdopted(pid);
  }
  // The closest one allowed where raising it that far is not permitted; the child still starts.
  detail::ApplyClosestNice(static_cast<id_t>(pid), NiceFor(info.priority_class));
  process.reset(new Process(std::move(state)));
  return {};
}

Process::~Process() {
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped) {
    KillGroup(*state_);
    Reap(*state_, true);
  }
}

std::uint32_t Process::Id() const noexcept {
  return static_cast<std::uint32_t>(state_->pid);
}

NativeHandle Process::native() const noexcept {
  return state_->pidfd.get();
}

bool Process::HasEnded() {
  std::lock_guard lock(state_->mutex);
  Reap(*state_, false);
  return state_->reaped;
}

WaitResult Process::Wait(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (HasEnded()) return WaitResult::Ended;
    int wait_ms = -1;
    if (timeout.count() >= 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
    }
    pollfd p{static_cast<int>(state_->pidfd.get()), POLLIN, 0};
    int rc = ::poll(&p, 1, wait_ms);
    if (rc < 0 && errno != EINTR) return WaitResult::Failed;
    if (rc == 0) return HasEnded() ? WaitResult::Ended : WaitResult::TimedOut;
  }
}

std::uint32_t Process::ExitCode() {
  std::lock_guard lock(state_->mutex);
  Reap(*state_, false);
  return state_->reaped ? state_->exit_code : kStillActive;
}

void Process::Kill(std::uint32_t exit_code) {
  std::lock_guard lock(state_->mutex);
  Reap(*state_, false);
  if (state_->reaped) return;
  state_->kill_requested = true;
  state_->kill_code = exit_code;
  KillGroup(*state_);
}

bool Process::AskToStop(std::uint32_t exit_code) {
  std::lock_guard lock(state_->mutex);
  Reap(*state_, false);
  if (state_->reaped) return false;
  state_->kill_requested = true;
  state_->stop_asked = true;
  state_->kill_code = exit_code;
  // The child leads its own process group: the request reaches whatever it started too.
  (void)PidfdSendSignal(static_cast<int>(state_->pidfd.get()), SIGTERM);
  (void)::kill(-state_->pid, SIGTERM);
  return true;
}

ExitDetail Process::Detail() {
  std::lock_guard lock(state_->mutex);
  Reap(*state_, false);
  return state_->detail;
}

}  // namespace spawnlink::os
