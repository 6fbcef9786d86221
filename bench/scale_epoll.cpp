// bench-scale-epoll: many children at once in one host, the least a host can do (POSIX, Linux),
// as the yardstick of the scale benchmark. One thread and one epoll set; each child gets three
// pipes (pipe2, close-on-exec) and is started with posix_spawn; its two output pipes and its
// pidfd are in the set; each readiness gets one 64 KiB read, lines are found with memchr, and a
// readable pidfd is reaped with waitpid. A slot whose child has ended (both pipes at end of file,
// reaped) starts the workload's next child.
//
//   bench-scale-epoll --workload long|short --n N [--runs R] [--writer PATH]
//
// Prints the result line of HostFigures (host=epoll ...); the exit status is 1 when a run failed
// or a line is missing, 2 on a bad command line. See ScaleWorkload.h for the workloads.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "HostFigures.h"
#include "LineCounter.h"
#include "ScaleWorkload.h"

extern char** environ;

namespace {

using namespace spawnlink::bench;

// Owns one descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() { Close(); }
  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  void Close() noexcept {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  return true;
}

// posix_spawn's file actions, destroyed on every path.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() noexcept { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// What the epoll set says about a slot: the slot's index times four plus the source.
enum Source : std::uint64_t { kStdOut = 0, kStdErr = 1, kPidFd = 2 };

struct Slot {
  pid_t pid = -1;
  Fd input;       // the write end of the child's standard input, open while it runs
  Fd outputs[2];  // the read ends of its standard output and standard error
  Fd pidfd;
  LineCounter counters[2];
  bool reaped = false;
  int status = 0;
};

class Host {
 public:
  explicit Host(const ScaleWorkload& workload)
      : workload_(workload), slots_(static_cast<std::size_t>(workload.at_once)) {
    for (const auto& word : workload.child) argv_.push_back(const_cast<char*>(word.c_str()));
    argv_.push_back(nullptr);
  }

  int Run() {
    epoll_ = Fd(epoll_create1(EPOLL_CLOEXEC));
    if (!epoll_.valid()) {
      std::perror("bench-scale-epoll: epoll_create1");
      return 1;
    }
    figures_.Start();
    for (long i = 0; i < workload_.at_once; ++i) StartNext(static_cast<std::size_t>(i));
    figures_.Sample(true);
    std::vector<epoll_event> events(256);
    while (running_ > 0) {
      int count = epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), -1);
      if (count < 0) {
        if (errno == EINTR) continue;
        std::perror("bench-scale-epoll: epoll_wait");
        return 1;
      }
      for (int e = 0; e < count; ++e) Handle(events[static_cast<std::size_t>(e)].data.u64);
    }
    figures_.Stop();
    return figures_.Report("epoll", workload_, lines_, failed_);
  }

 private:
  bool Watch(int fd, std::size_t slot, Source source) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = slot * 4 + source;
    return epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
  }

  void Forget(Fd& fd) {
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd.get(), nullptr);
    fd.Close();
  }

  // Starts the workload's next child in `index`, if any is left; a start that fails counts as a
  // failed run and the slot tries the next one.
  void StartNext(std::size_t index) {
    while (started_ < workload_.runs) {
      ++started_;
      if (Spawn(index)) {
        ++running_;
        figures_.Sample();
        return;
      }
      ++failed_;
    }
  }

  bool Spawn(std::size_t index) {
    Slot& slot = slots_[index];
    slot = Slot{};
    Fd in_read, out_write, err_write;
    if (!MakePipe(in_read, slot.input) || !MakePipe(slot.outputs[kStdOut], out_write) ||
        !MakePipe(slot.outputs[kStdErr], err_write)) {
      std::perror("bench-scale-epoll: pipe2");
      return false;
    }
    int rc = 0;
    {
      SpawnActions actions;
      posix_spawn_file_actions_adddup2(actions.get(), in_read.get(), 0);
      posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), 1);
      posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), 2);
      rc = posix_spawn(&slot.pid, argv_[0], actions.get(), nullptr, argv_.data(), environ);
    }
    if (rc != 0) {
      std::fprintf(stderr, "bench-scale-epoll: posix_spawn: %s\n", std::strerror(rc));
      return false;
    }
    // glibc 2.36 declares pidfd_open without C linkage for C++, so it is called by its number. A
    // pidfd is close-on-exec by itself.
    slot.pidfd = Fd(static_cast<int>(syscall(SYS_pidfd_open, slot.pid, 0)));
    if (!slot.pidfd.valid()) {
      std::perror("bench-scale-epoll: pidfd_open");
      kill(slot.pid, SIGKILL);
      waitpid(slot.pid, nullptr, 0);
      return false;
    }
    if (!Watch(slot.outputs[kStdOut].get(), index, kStdOut) ||
        !Watch(slot.outputs[kStdErr].get(), index, kStdErr) ||
        !Watch(slot.pidfd.get(), index, kPidFd)) {
      std::perror("bench-scale-epoll: epoll_ctl");
      kill(slot.pid, SIGKILL);
      waitpid(slot.pid, nullptr, 0);
      return false;
    }
    return true;
  }

  void Handle(std::uint64_t key) {
    const std::size_t index = static_cast<std::size_t>(key / 4);
    const auto source = static_cast<Source>(key % 4);
    Slot& slot = slots_[index];
    if (source == kPidFd) {
      while (waitpid(slot.pid, &slot.status, 0) < 0 && errno == EINTR) {
      }
      slot.reaped = true;
      Forget(slot.pidfd);
    } else {
      ssize_t n = read(slot.outputs[source].get(), buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) return;
      if (n > 0) {
        slot.counters[source].Feed(buffer_.data(), static_cast<std::size_t>(n), false,
                                   [](std::string_view) {});
        return;
      }
      slot.counters[source].End();
      Forget(slot.outputs[source]);
    }
    if (slot.reaped && !slot.outputs[kStdOut].valid() && !slot.outputs[kStdErr].valid()) {
      figures_.Sample();
      for (auto& counter : slot.counters) lines_ += counter.lines();
      if (!WIFEXITED(slot.status) || WEXITSTATUS(slot.status) != 0) ++failed_;
      slot.input.Close();
      --running_;
      StartNext(index);
    }
  }

  const ScaleWorkload& workload_;
  std::vector<char*> argv_;
  std::vector<Slot> slots_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  Fd epoll_;
  long started_ = 0;
  long running_ = 0;
  long failed_ = 0;
  std::uint64_t lines_ = 0;
  HostFigures figures_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto workload = ScaleWorkloadOrUsage("bench-scale-epoll", argc, argv);
  if (!workload) return 2;
  Host host(*workload);
  return host.Run();
}
