/*
 * Implements PipedProgram on POSIX. The constructor makes three close-on-exec pipes, optionally
 * swapping standard output for a raw pseudo-terminal or any stream for a file, then spawns the
 * program with its ends on 0, 1 and 2 and keeps only the parent's ends. Collect is the one place
 * output is read: it polls both read ends and closes each one that reports end or error, so
 * WaitForOutput, Finish and WaitForExit loop on it against one deadline. Reap polls waitpid
 * without blocking and sets pid_ to -1 once the program is reaped, so the destructor then kills
 * nothing.
 */
#include "PipedProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <regex>
#include <system_error>
#include <thread>

// The test's own environment, handed unchanged to the spawned program.
extern char** environ;

namespace spawnlink::testing {
namespace {

// Marks the descriptor -1, so a second call does nothing and each later check of -1 reads as
// "already ended or closed".
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::system_error LastError(const char* what) {
  return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PipedProgram::PipedProgram(const std::vector<std::string>& argv, const Setup& setup) {
  int in[2], out[2], err[2];
  // With close-on-exec on all six ends, the program keeps only the copies dup2 places on 0, 1 and
  // 2, since dup2 clears the flag on the copy.
  if (::pipe2(in, O_CLOEXEC) != 0) throw LastError("pipe2");
  if (::pipe2(out, O_CLOEXEC) != 0) throw LastError("pipe2");
  if (::pipe2(err, O_CLOEXEC) != 0) throw LastError("pipe2");
  if (setup.out_terminal) {
    // The pipe's ends are replaced by a terminal's: its master for us, the terminal for it.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) throw LastError("posix_openpt");
    char name[256];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
      ::close(master);
      throw LastError("ptsname");
    }
    const int terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
      ::close(master);
      throw LastError("open terminal");
    }
    // Raw mode makes the terminal pass the program's bytes untranslated, with no CR added before
    // LF, so Out() holds what it wrote.
    termios mode;
    ::tcgetattr(terminal, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(terminal, TCSANOW, &mode);
    ::close(out[0]);
    ::close(out[1]);
    // The master becomes out_fd_ for Collect; the parent closes the terminal after the spawn just
    // as it closes a pipe's write end.
    out[0] = master;
    out[1] = terminal;
  }
  // The flag belongs to the pipe's open file description, which the program shares.
  if (setup.out_nonblocking && ::fcntl(out[1], F_SETFL, O_NONBLOCK) != 0) throw LastError("fcntl");
  if (setup.in_nonblocking && ::fcntl(in[0], F_SETFL, O_NONBLOCK) != 0) throw LastError("fcntl");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A stream given a file has its pipe closed at once: the test sees its end.
  if (setup.in_path.empty()) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, setup.in_path.c_str(), O_RDONLY, 0);
  }
  if (setup.out_path.empty()) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, setup.out_path.c_str(), O_WRONLY, 0);
  }
  if (setup.err_path.empty()) {
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, setup.err_path.c_str(), O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // argv[0] must be a path, since posix_spawn does no PATH search; args points into argv's
  // strings, which outlive the call.
  const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
  // rc is the error number itself, not errno; the parent's ends were already stored, so CloseFd
  // releases them before the throw.
  if (rc != 0) {
    pid_ = -1;
    CloseFd(in_);
    CloseFd(out_fd_);
    CloseFd(err_fd_);
    throw std::system_error(rc, std::generic_category(), "posix_spawn " + argv[0]);
  }
}

PipedProgram::~PipedProgram() {
  CloseFd(in_);
  CloseFd(out_fd_);
  CloseFd(err_fd_);
  // The blocking waitpid after SIGKILL leaves no zombie behind.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void PipedProgram::Write(std::string_view bytes) {
  // The programs under test read as they go; a blocking write of test-sized input is fine. A
  // program that has already ended makes the write fail with EPIPE: SIGPIPE is held back for the
  // write and the one it raised is taken away, so that the test process lives on.
  sigset_t pipe_signal, old_mask;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // A SIGPIPE from a failed write goes to the writing thread, so blocking it on this thread is
  // enough, and the zero-timeout sigtimedwait removes the pending one before the old mask comes
  // back.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  int error = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::write(in_, bytes.data(), bytes.size());
    // An interrupted write is retried; a partial one advances through remove_prefix.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (error == EPIPE) {
    const timespec no_wait = {0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (error != 0 && error != EPIPE)
    throw std::system_error(error, std::generic_category(), "write");
}

void PipedProgram::CloseInput() {
  CloseFd(in_);
}

// When standard output is a pipe, the parent holds its only read end, so the program's later
// writes there fail with EPIPE or raise SIGPIPE.
void PipedProgram::CloseOutput() {
  CloseFd(out_fd_);
}

void PipedProgram::Signal(int signal_number) {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

bool PipedProgram::Collect(std::chrono::steady_clock::time_point until, std::size_t read_size,
                           bool read_out) {
  // poll ignores a negative descriptor, so with read_out false standard output stays unread.
  pollfd fds[2] = {{read_out ? out_fd_ : -1, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (fds[0].fd < 0 && fds[1].fd < 0) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  // A passed deadline returns false just as two ended outputs do; Finish tells them apart by
  // whether a descriptor is still open.
  if (left.count() <= 0) return false;
  const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
  // An interrupted poll counts as progress; the next call checks the deadline again.
  if (ready < 0 && errno == EINTR) return true;
  if (ready < 0) throw LastError("poll");
  int* owners[2] = {&out_fd_, &err_fd_};
  std::string* sinks[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    // When the program exits, both ends report POLLHUP, read returns 0, both are closed, and the
    // next call returns false at the first check.
    if (fds[i].revents == 0) continue;
    char buffer[65536];
    // With read_size 100, each round reads at most 100 bytes per stream and then sleeps 1 ms, so 1
    // MiB takes about 10,500 rounds, at least 10 s.
    const std::size_t size = read_size > 0 && read_size < sizeof buffer ? read_size : sizeof buffer;
    const ssize_t n = ::read(*owners[i], buffer, size);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      CloseFd(*owners[i]);
    }
  }
  if (read_size > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

bool PipedProgram::WaitForOutput(std::string_view text, Seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  // The whole of out_ is searched each round, so text split across two reads is still found.
  while (out_.find(text) == std::string::npos) {
    if (!Collect(until)) return false;
  }
  return true;
}

bool PipedProgram::WaitForOutputBacklog(std::size_t bytes, Seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int queued = 0;
    // FIONREAD counts the bytes queued in the pipe without taking them, so the program can fill
    // the pipe and block.
    if (::ioctl(out_fd_, FIONREAD, &queued) != 0) throw LastError("FIONREAD");
    if (static_cast<std::size_t>(queued) >= bytes) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int PipedProgram::Reap() {
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done < 0 && errno != EINTR) throw LastError("waitpid");
  // waitpid gives 0 while the program runs and -1 on EINTR; both yield -1.
  if (done != pid_) return -1;
  pid_ = -1;
  // For example, SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

int PipedProgram::Finish(Seconds timeout, std::size_t read_size) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (Collect(until, read_size)) {
  }
  // An output still open here means the deadline passed; the program stays unreaped until the
  // destructor kills it.
  if (out_fd_ >= 0 || err_fd_ >= 0) return -1;
  // Both outputs ended: the program has ended or is about to; wait for it, still bounded.
  for (;;) {
    const int status = Reap();
    if (status >= 0) return status;
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int PipedProgram::WaitForExit(Seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const int status = Reap();
    if (status >= 0) return status;
    if (std::chrono::steady_clock::now() >= until) return -1;
    // Standard error is kept flowing; it ends only with the program.
    if (err_fd_ >= 0) {
      // Each round waits at most 20 ms, so Reap runs often, and standard error is drained so a
      // program writing much there cannot block on a full pipe.
      Collect(std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)), 0,
              false);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

pid_t ChildPidIn(const std::string& text) {
  static const std::regex kPid(R"(GetText\[PrcessID:([0-9]+)\])");
  std::smatch match;
  if (!std::regex_search(text, match, kPid)) return -1;
  return static_cast<pid_t>(std::stol(match[1]));
}

// Reads the Linux /proc wchan file; once the process is gone the file cannot be read, where stays
// empty, and the loop runs to the deadline.
bool WaitUntilBlockedInPipeWrite(pid_t pid, std::chrono::seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  const std::string path = "/proc/" + std::to_string(pid) + "/wchan";
  for (;;) {
    // The kernel function it sleeps in: pipe_write, or anon_pipe_write on newer kernels.
    std::ifstream wchan(path);
    std::string where;
    std::getline(wchan, where);
    if (where.find("pipe_write") != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool WaitUntilGone(pid_t pid, std::chrono::seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  // kill with signal 0 succeeds while the process exists, an unreaped zombie included, and EPERM
  // also counts as existing; only ESRCH ends the wait.
  while (::kill(pid, 0) == 0 || errno != ESRCH) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int RunPiped(const std::vector<std::string>& argv, std::string_view input, std::string* out,
             std::string* err) {
  PipedProgram program(argv);
  program.Write(input);
  program.CloseInput();
  // Uses Finish's 30 s default, so a program that outlives it yields -1; a null out or err is
  // skipped.
  const int status = program.Finish();
  if (out) *out = program.Out();
  if (err) *err = program.Err();
  return status;
}

}  // namespace spawnlink::testing
