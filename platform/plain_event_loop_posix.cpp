// PlainEventLoop on POSIX: one poll over a wake eventfd (set by the main thread's wake hook),
// standard input and a signalfd for SIGINT and SIGTERM.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "MainThread.h"
#include "PlainEventLoop.h"
#include "WakeEvent.h"

namespace spawnlink {

// The loop's state behind one pointer. The wake event always takes a poll slot in Run; standard
// input and the signalfd take one each only once they are watched.
struct PlainEventLoop::State {
  // Shared with the wake hook, which a worker may still be running while we go away.
  std::shared_ptr<os::WakeEvent> wake = std::make_shared<os::WakeEvent>();

  // Set by WatchStandardInput and cleared when the input ends or fails, so Run stops polling it
  // and on_end is called once per watch.
  bool watching_input = false;
  std::function<void(std::string_view)> on_data;
  std::function<void()> on_end;

  os::UniqueHandle signals;
  // Set only when WatchInterrupts blocked SIGINT and SIGTERM; previous_mask is then the thread's
  // mask from before, which the destructor puts back.
  bool mask_changed = false;
  sigset_t previous_mask;
  std::function<void()> on_interrupt;
};

namespace {

constexpr std::size_t kInputChunk = 64 * 1024;
// Hang-up, error and invalid-descriptor count as ready too, so a closed input is read and reported
// as its end instead of being polled again without end.
constexpr short kReady = POLLIN | POLLHUP | POLLERR | POLLNVAL;

}  // namespace

PlainEventLoop::PlainEventLoop() : state_(std::make_unique<State>()) {
  std::shared_ptr<os::WakeEvent> wake = state_->wake;
  // The hook holds its own shared pointer to the event, so a worker that calls it after this loop
  // is destroyed still signals a live object.
  SetWakeMainThreadHook([wake] { wake->Signal(); });
}

PlainEventLoop::~PlainEventLoop() {
  SetWakeMainThreadHook({});
  state_->signals.reset();
  if (state_->mask_changed) pthread_sigmask(SIG_SETMASK, &state_->previous_mask, nullptr);
}

void PlainEventLoop::WatchStandardInput(std::function<void(std::string_view bytes)> on_data,
                                        std::function<void()> on_end) {
  state_->on_data = std::move(on_data);
  state_->on_end = std::move(on_end);
  state_->watching_input = true;
}

void PlainEventLoop::WatchInterrupts(std::function<void()> on_interrupt) {
  State& s = *state_;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Only the first call blocks the signals and makes the signalfd; a later call only replaces the
  // handler.
  if (!s.signals) {
    sigset_t previous;
    // The signals are blocked in this thread before the signalfd exists, so they wait for the
    // descriptor instead of taking their default action, which ends the process.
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
  s.on_interrupt = std::move(on_interrupt);
}

void PlainEventLoop::Run(const std::function<bool()>& done) {
  State& s = *state_;
  for (;;) {
    // Queued calls run before done() is asked, so a queued call that finishes the work ends the
    // loop at once.
    CheckSynchronize();
    if (done()) return;

    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = pollfd{static_cast<int>(s.wake->native()), POLLIN, 0};
    int input_slot = -1;
    int signal_slot = -1;
    if (s.watching_input) {
      input_slot = static_cast<int>(count);
      fds[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
    }
    if (s.signals) {
      signal_slot = static_cast<int>(count);
      fds[count++] = pollfd{static_cast<int>(s.signals.get()), POLLIN, 0};
    }
    if (::poll(fds, count, -1) < 0) continue;  // EINTR: look again

    if (fds[0].revents & kReady) {
      // Run what woke us first, then clear: a wake after the clear is seen at the loop's top.
      CheckSynchronize();
      s.wake->Clear();
    }
    if (input_slot >= 0 && (fds[input_slot].revents & kReady)) {
      std::vector<char> buffer(kInputChunk);
      ssize_t n;
      do {
        n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
      } while (n < 0 && errno == EINTR);
      if (n > 0) {
        if (s.on_data) s.on_data(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      } else if (n == 0 || errno != EAGAIN) {
        s.watching_input = false;
        if (s.on_end) s.on_end();
      }
    }
    if (signal_slot >= 0 && (fds[signal_slot].revents & kReady)) {
      signalfd_siginfo info;
      // The signalfd does not block, so this drains every queued signal and calls on_interrupt
      // once for each, stopping when a read returns less than a whole record.
      while (::read(static_cast<int>(s.signals.get()), &info, sizeof info) ==
             static_cast<ssize_t>(sizeof info)) {
        if (s.on_interrupt) s.on_interrupt();
      }
    }
  }
}

}  // namespace spawnlink
