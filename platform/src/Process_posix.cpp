// Process on POSIX: started into a new session (ChildStart.h), owned through a pidfd. The pidfd can
// never name a reused pid; the child stays unreaped (so its pid and process group stay ours) until
// the Process has read its status, and the destructor always reaps it.
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
#include "ChildStart.h"
#include "HostDeathGuard.h"
#include "NiceValue.h"
#include "ProgramLookup.h"
#include "WaitStatus.h"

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

// waitid by number: the system's call also gives the child's resource usage, which glibc's
// wrapper leaves out.
int WaitidWithUsage(int pidfd, siginfo_t& info, int options, rusage& usage) {
  return static_cast<int>(::syscall(SYS_waitid, kWaitPidfd, pidfd, &info, options, &usage));
}

std::chrono::microseconds Microseconds(const timeval& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
}

// Reaps the child if it has ended (or, with `block`, once it ends). Caller holds the mutex.
void Reap(Process::State& s, bool block) {
  if (s.reaped) return;
  siginfo_t info{};
  rusage usage{};
  int options = WEXITED | (block ? 0 : WNOHANG);
  int rc;
  do {
    rc = WaitidWithUsage(static_cast<int>(s.pidfd.get()), info, options, usage);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // ECHILD: someone else reaped it (the host reaps all children, or ignores SIGCHLD). It has
    // ended, but its status is lost.
    if (errno == ECHILD) {
      s.reaped = true;
      if (s.guarded) detail::ForgetAtHostDeath(s.pid);
      s.detail.stop_requested = s.kill_requested;
      s.detail.stop_asked = s.stop_asked;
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
  const detail::WaitOutcome outcome = detail::DecodeWaitStatus(
      info.si_code, info.si_status, {s.kill_requested, s.stop_asked, s.kill_code});
  s.detail = outcome.detail;
  s.exit_code = outcome.exit_code;
  s.detail.usage_known = true;
  s.detail.user_time = Microseconds(usage.ru_utime);
  s.detail.system_time = Microseconds(usage.ru_stime);
  s.detail.peak_memory = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux: KiB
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

  // A failed exec (missing program, no permission) is reported here, with no child left.
  pid_t pid = -1;
  if (std::error_code error = detail::StartChild(info, path, working_directory, argv, envp, pid)) {
    return error;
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
  state->guarded = info.kill_on_host_exit;  // adopted by the start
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
