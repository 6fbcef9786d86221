// PlainEventLoop on POSIX: one poll over a wake eventfd (set by the main thread's wake hook),
// standard input, a signalfd for the stop signals, and standard output and standard error while
// bytes are queued for them.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <spawnlink/MainThread.h>
#include <spawnlink/PlainEventLoop.h>

#include "MainThreadWake.h"
#include "WakeEvent.h"

namespace spawnlink {
namespace {

constexpr std::size_t kInputChunk = 64 * 1024;
// What one turn writes at most to an output that cannot block (non-blocking, a regular file), so
// that a fast reader does not keep signals and input waiting.
constexpr std::size_t kOutputTurn = 1024 * 1024;
constexpr std::size_t kOutputChunk = 64 * 1024;
constexpr short kReady = POLLIN | POLLHUP | POLLERR | POLLNVAL;
constexpr short kWritable = POLLOUT | POLLHUP | POLLERR | POLLNVAL;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Bytes queued for one of the host's outputs.
struct OutputQueue {
  explicit OutputQueue(int descriptor) : fd(descriptor) {}

  int fd;  // written to and polled; a terminal's own description once Prepare has run
  os::UniqueHandle terminal;
  std::string bytes;
  std::size_t offset = 0;  // bytes before it are written
  bool failed = false;
  bool typed = false;
  bool regular = false;  // a file or block device: a write waits for no reader

  std::size_t pending() const noexcept { return bytes.size() - offset; }
};

}  // namespace

// Hidden: a class nested in an exported one is exported with it unless told otherwise.
struct SPAWNLINK_LOCAL PlainEventLoop::State {
  // Set by each wake of the main thread, while the loop lives.
  detail::MainThreadWake wake;

  bool watching_input = false;
  std::function<void(std::string_view)> on_data;
  std::function<void()> on_end;

  os::UniqueHandle signals;
  bool mask_changed = false;
  sigset_t previous_mask;
  std::function<void(int)> on_interrupt;

  OutputQueue outputs[2] = {OutputQueue(STDOUT_FILENO), OutputQueue(STDERR_FILENO)};

  OutputQueue& queue(Output output) { return outputs[output == Output::kStandardOutput ? 0 : 1]; }
  std::size_t pending() const noexcept { return outputs[0].pending() + outputs[1].pending(); }
  // Writes what `output` can take now; a failure goes to `on_write_error`.
  void WriteSome(Output output, const std::function<void(Output, std::error_code)>& on_write_error);
};

void PlainEventLoop::State::WriteSome(
    Output output, const std::function<void(Output, std::error_code)>& on_write_error) {
  OutputQueue& q = queue(output);
  if (!q.typed) {
    q.typed = true;
    struct stat st;
    q.regular = ::fstat(q.fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
    // A terminal that polled writable may still have less room than one PIPE_BUF write needs, and
    // the write would wait for it. Setting O_NONBLOCK on the descriptor would change the open
    // file description the shell and others share; a description of our own is opened instead.
    char name[256];
    if (!q.regular && ::isatty(q.fd) && ::ttyname_r(q.fd, name, sizeof name) == 0) {
      const int own = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (own >= 0) {
        q.terminal.reset(own);
        q.fd = own;
      }
    }
  }
  // A blocking pipe, terminal or socket that polled writable takes PIPE_BUF bytes without
  // blocking, and no more is certain. The flags are looked at each time: they belong to an open
  // file description other processes share, and may change under us.
  const int flags = ::fcntl(q.fd, F_GETFL);
  const bool whole = q.regular || (flags >= 0 && (flags & O_NONBLOCK) != 0);
  const std::size_t chunk = whole ? kOutputChunk : PIPE_BUF;
  std::size_t written = 0;
  int error = 0;
  while (q.pending() > 0) {
    const std::size_t size = std::min(chunk, q.pending());
    const ssize_t n = ::write(q.fd, q.bytes.data() + q.offset, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // wait for POLLOUT
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;  // took nothing: ask poll again
    q.offset += static_cast<std::size_t>(n);
    written += static_cast<std::size_t>(n);
    if (!whole || written >= kOutputTurn) break;
  }
  if (q.pending() == 0) {
    q.bytes.clear();
    q.offset = 0;
  } else if (q.offset >= q.bytes.size() / 2) {
    q.bytes.erase(0, q.offset);
    q.offset = 0;
  }
  if (error != 0) {
    q.failed = true;
    q.bytes.clear();
    q.offset = 0;
    if (on_write_error) on_write_error(output, std::error_code(error, std::generic_category()));
  }
}

PlainEventLoop::PlainEventLoop() : state_(std::make_unique<State>()) {}

PlainEventLoop::~PlainEventLoop() {
  state_->signals.reset();
  if (state_->mask_changed) pthread_sigmask(SIG_SETMASK, &state_->previous_mask, nullptr);
}

void PlainEventLoop::WatchStandardInput(std::function<void(std::string_view bytes)> on_data,
                                        std::function<void()> on_end) {
  state_->on_data = std::move(on_data);
  state_->on_end = std::move(on_end);
  state_->watching_input = true;
}

void PlainEventLoop::WatchInterrupts(std::function<void(int signal_number)> on_interrupt) {
  State& s = *state_;
  if (!s.signals) {
    sigset_t set;
    sigemptyset(&set);
    bool any = false;
    for (const int signal_number : kStopSignals) {
      struct sigaction action;
      if (::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
        continue;  // ignored by whoever started us, on purpose: left so
      }
      sigaddset(&set, signal_number);
      any = true;
    }
    if (any) {
      sigset_t previous;
      int rc = pthread_sigmask(SIG_BLOCK, &set, &previous);
      if (rc != 0) throw std::system_error(rc, std::system_category(), "pthread_sigmask");
      int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
      if (fd < 0) {
        int error = errno;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw std::system_error(error, std::system_category(), "signalfd");
      }
      s.signals.reset(fd);
      s.previous_mask = previous;
      s.mask_changed = true;
    }
  }
  s.on_interrupt = std::move(on_interrupt);
}

void PlainEventLoop::Write(Output output, std::string_view bytes) {
  OutputQueue& q = state_->queue(output);
  if (!q.failed) q.bytes.append(bytes);
}

std::size_t PlainEventLoop::Pending(Output output) const noexcept {
  return state_->queue(output).pending();
}

void PlainEventLoop::Run(const std::function<bool()>& done) {
  State& s = *state_;
  for (;;) {
    if (!HoldsCalls()) CheckSynchronize();
    if (done()) return;

    enum Slot { kWake, kInput, kSignals, kOut, kErr, kSlots };
    pollfd fds[kSlots];
    int slot_of[kSlots];
    nfds_t count = 0;
    const auto add = [&](Slot slot, bool wanted, int fd, short events) {
      slot_of[slot] = -1;
      if (!wanted) return;
      slot_of[slot] = static_cast<int>(count);
      fds[count++] = pollfd{fd, events, 0};
    };
    // While held, a worker's wake is left set: it is seen once the outputs have caught up.
    const bool holding = HoldsCalls();
    add(kWake, !holding, static_cast<int>(s.wake.event().native()), POLLIN);
    add(kInput, s.watching_input, STDIN_FILENO, POLLIN);
    add(kSignals, s.signals.valid(), static_cast<int>(s.signals.get()), POLLIN);
    add(kOut, s.outputs[0].pending() > 0, s.outputs[0].fd, POLLOUT);
    add(kErr, s.outputs[1].pending() > 0, s.outputs[1].fd, POLLOUT);
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::system_category(), "poll");
    }
    const auto ready = [&](Slot slot, short mask) {
      return slot_of[slot] >= 0 && (fds[slot_of[slot]].revents & mask) != 0;
    };

    if (ready(kWake, kReady)) {
      // Run what woke us first, then clear: a wake after the clear is seen at the loop's top.
      CheckSynchronize();
      s.wake.event().Clear();
    }
    if (ready(kOut, kWritable)) s.WriteSome(Output::kStandardOutput, on_write_error_);
    if (ready(kErr, kWritable)) s.WriteSome(Output::kStandardError, on_write_error_);
    if (ready(kInput, kReady)) {
      std::vector<char> buffer(kInputChunk);
      ssize_t n;
      do {
        n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
      } while (n < 0 && errno == EINTR);
      if (n > 0) {
        if (s.on_data) s.on_data(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        s.watching_input = false;
        if (s.on_end) s.on_end();
      }
    }
    if (ready(kSignals, kReady)) {
      signalfd_siginfo info;
      while (::read(static_cast<int>(s.signals.get()), &info, sizeof info) ==
             static_cast<ssize_t>(sizeof info)) {
        if (s.on_interrupt) s.on_interrupt(static_cast<int>(info.ssi_signo));
      }
    }
  }
}

}  // namespace spawnlink
