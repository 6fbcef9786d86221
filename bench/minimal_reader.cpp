// bench-minimal: the least a reader of a child's output can do on this machine, as the yardstick
// for the other readers. The same command line and result line as spawnlink-bench (without
// --idle and with LF lines only):
//   pipe2 for the three streams, posix_spawn, one poll over both output pipes, 64 KiB reads, LF
//   found with memchr, waitpid at the end.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "BenchOptions.h"
#include "BenchStats.h"
#include "LineCounter.h"

extern char** environ;

namespace {

using spawnlink::bench::LineCounter;
using spawnlink::bench::MonotonicNs;

// Holds the outcome of one run. ok stays false when a pipe or the spawn failed. exit_code is the
// exit status, or the negated signal number when a signal ended the child. lines and bytes are
// summed over standard output and standard error.
struct RunResult {
  bool ok = false;
  int exit_code = 0;
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
};

// Owns one descriptor and is move-only. Move assignment swaps, so the descriptor held before is
// closed when the moved-from temporary is destroyed. MakePipe relies on this when it assigns to
// ends that are already open.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() { Close(); }
  int get() const noexcept { return fd_; }
  void Close() noexcept {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // O_CLOEXEC keeps every pipe end out of the child. The only exceptions are the three that the
  // file actions dup2 onto 0, 1 and 2, since dup2 clears close-on-exec on the new descriptor.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  return true;
}

// Starts the child with its three streams on fresh pipes, reads both outputs to their end and
// reaps it. `latencies` (when given) receives, for each stdout line, the time it was cut minus
// the time the line holds.
RunResult RunOnce(const std::vector<std::string>& child, std::vector<std::int64_t>* latencies) {
  RunResult result;
  Fd in_read, in_write, out_read, out_write, err_read, err_write;
  if (!MakePipe(in_read, in_write) || !MakePipe(out_read, out_write) ||
      !MakePipe(err_read, err_write)) {
    // If any pipe fails, the result keeps ok false. Pipes already made are closed by the Fd
    // destructors.
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  std::vector<char*> argv;
  for (const auto& word : child) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // A name without a slash is looked up in PATH by posix_spawnp. A name with a slash is used as a
  // path as it stands.
  int rc = child[0].find('/') == std::string::npos
               ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
               : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Drops the host's copies of the child's ends. If the host kept a write end of an output pipe,
  // read would never return 0 and the loop below would not end. in_write stays open until RunOnce
  // returns.
  in_read.Close();
  out_write.Close();
  err_write.Close();
  if (rc != 0) return result;

  // Static, so it is allocated once and reused by every run in --spawn mode.
  static std::vector<char> buffer(64 * 1024);
  LineCounter counters[2];
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  int open_streams = 2;
  while (open_streams > 0) {
    // A timeout of -1 waits without limit. EINTR polls again, and any other error leaves the loop
    // with the streams still counted as open.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int s = 0; s < 2; ++s) {
      // Ended streams get fd -1, which poll skips and returns with revents 0. POLLHUP also sets
      // revents, so a hung-up pipe is read once more and gives 0.
      if (fds[s].fd < 0 || fds[s].revents == 0) continue;
      ssize_t n = read(fds[s].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      // A return of 0 means end of file. Any other error also ends the stream, and End counts what
      // is left after the last LF.
      if (n <= 0) {
        counters[s].End();
        fds[s].fd = -1;
        --open_streams;
        continue;
      }
      // Only standard output is timed. now is taken once per read, so every line cut from one 64
      // KiB read shares the same time.
      bool timed = latencies && s == 0;
      std::int64_t now = timed ? MonotonicNs() : 0;
      counters[s].Feed(buffer.data(), static_cast<std::size_t>(n), timed,
                       [&](std::string_view line) {
                         // strtoll reads the leading decimal number. For example, the line "1500
                         // abc" read at now 2000 gives a sample of 500 ns. A line without a
                         // positive leading number gives no sample.
                         std::int64_t sent = std::strtoll(std::string(line).c_str(), nullptr, 10);
                         if (sent > 0) latencies->push_back(now - sent);
                       });
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.ok = true;
  // A child killed by SIGKILL is reported as -9.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  for (auto& c : counters) {
    result.lines += c.lines();
    result.bytes += c.bytes();
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace spawnlink::bench;
  std::string error;
  auto options = ParseOptions(argc, argv, error);
  if (options && (options->mode == Mode::Idle || options->line_end != "LF" ||
                  options->thread_times || options->terminal)) {
    error = "bench-minimal offers no --idle, --threads, --terminal or separator but LF";
    options.reset();
  }
  if (!options) {
    std::fprintf(stderr,
                 "bench-minimal: %s\nusage: bench-minimal [--latency | --spawn N] -- "
                 "CHILD ARGV...\n",
                 error.c_str());
    return 2;
  }

  if (options->mode == Mode::Spawn) {
    std::vector<std::int64_t> times;
    // Each sample covers spawn, reading both outputs to their end, and the reap. The loop stops at
    // the first failed run, after its time has been recorded.
    for (long i = 0; i < options->spawns; ++i) {
      std::int64_t start = MonotonicNs();
      RunResult r = RunOnce(options->child, nullptr);
      times.push_back(MonotonicNs() - start);
      if (!r.ok) return 1;
    }
    // The 100th percentile is the largest sample.
    std::int64_t max = Percentile(times, 100);
    std::printf("spawns=%ld median_us=%.1f p90_us=%.1f max_us=%.1f\n", options->spawns,
                Micros(Percentile(times, 50)), Micros(Percentile(times, 90)), Micros(max));
    return 0;
  }

  std::vector<std::int64_t> latencies;
  bool latency = options->mode == Mode::Latency;
  double cpu_start = CpuSeconds();
  std::int64_t start = MonotonicNs();
  RunResult r = RunOnce(options->child, latency ? &latencies : nullptr);
  double seconds = Seconds(MonotonicNs() - start);
  double cpu = CpuSeconds() - cpu_start;
  if (!r.ok) return 1;
  std::printf("lines=%llu bytes=%llu seconds=%.6f exit=%d cpu=%.3f",
              static_cast<unsigned long long>(r.lines), static_cast<unsigned long long>(r.bytes),
              seconds, r.exit_code, cpu);
  if (latency) {
    std::printf(" p50_us=%.1f p99_us=%.1f max_us=%.1f", Micros(Percentile(latencies, 50)),
                Micros(Percentile(latencies, 99)), Micros(Percentile(latencies, 100)));
  }
  std::printf("\n");
  return 0;
}
