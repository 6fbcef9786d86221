// PlainEventLoop on Windows. The main thread waits on one event, set by the main thread's wake
// hook. Standard input is read by a thread of the loop's own, which hands each chunk to the main
// thread and waits until it was taken (so input is read no faster than it is used); the console's
// control events (Ctrl+C, Ctrl+Break, closing the console, log-off, shutdown) arrive on a thread
// of the system's and are handed to the main thread as interrupts. Each output is written by a
// thread of its own, with blocking writes, from what the main thread queued; the main thread
// never writes. Interrupts and the writers' progress set a second event of the loop's own, which
// the main thread waits on even while the workers' calls are held back.
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <spawnlink/MainThread.h>
#include <spawnlink/PlainEventLoop.h>

#include "MainThreadWake.h"
#include "WakeEvent.h"
#include "Win32Handles.h"

namespace spawnlink {
namespace {

constexpr DWORD kInputChunk = 64 * 1024;

// What the input thread and the calls it queues share. The callbacks and `alive` are touched only
// on the main thread; the rest is guarded by `mutex`.
struct InputShared {
  bool alive = true;
  std::function<void(std::string_view)> on_data;
  std::function<void()> on_end;

  std::mutex mutex;
  std::condition_variable taken;
  bool pending = false;  // a chunk is queued and not yet taken
  bool stopping = false;
};

// Where the console's handler thread leaves interrupts for the loop that watches them.
struct InterruptShared {
  std::shared_ptr<os::WakeEvent> wake;  // the loop's own event
  std::mutex mutex;
  std::deque<int> pending;  // signal numbers not yet delivered
};

std::mutex g_interrupt_mutex;
std::shared_ptr<InterruptShared> g_interrupt;

int SignalOfControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
      return SIGBREAK;
    default:
      return SIGTERM;
  }
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  std::shared_ptr<InterruptShared> shared;
  {
    std::lock_guard lock(g_interrupt_mutex);
    shared = g_interrupt;
  }
  if (!shared) return FALSE;
  {
    std::lock_guard lock(shared->mutex);
    shared->pending.push_back(SignalOfControlEvent(event));
  }
  shared->wake->Signal();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process as soon as this returns: give the main thread the time it has
    // (about five seconds) to stop the child. A process that exits sooner ends this wait too.
    ::Sleep(4500);
  }
  return TRUE;
}

// What an output's writer thread and the main thread share, guarded by `mutex`.
struct OutputShared {
  std::shared_ptr<os::WakeEvent> wake;  // the loop's own event: set after each write
  HANDLE handle = nullptr;
  std::mutex mutex;
  std::condition_variable queued_more;
  std::string queued;         // not yet taken by the writer
  std::size_t in_flight = 0;  // taken, being written
  DWORD error = 0;            // the failure that ended the writes
  bool stopping = false;
};

DWORD WINAPI WriteOutput(void* parameter) {
  std::shared_ptr<OutputShared> shared(*static_cast<std::shared_ptr<OutputShared>*>(parameter));
  delete static_cast<std::shared_ptr<OutputShared>*>(parameter);
  std::string bytes;
  for (;;) {
    {
      std::unique_lock lock(shared->mutex);
      shared->queued_more.wait(lock, [&] { return shared->stopping || !shared->queued.empty(); });
      if (shared->stopping) return 0;
      bytes.swap(shared->queued);
      shared->queued.clear();
      shared->in_flight = bytes.size();
    }
    DWORD error = 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
      DWORD written = 0;
      if (!::WriteFile(shared->handle, bytes.data() + done, size, &written, nullptr)) {
        error = ::GetLastError();
        break;
      }
      done += written;
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->in_flight = 0;
      if (error != 0) {
        shared->error = error;
        shared->queued.clear();
      }
    }
    shared->wake->Signal();
    if (error != 0) return 0;
  }
}

// Ends a thread of the loop's that may be inside a blocking read or write: cancels until it is
// gone. Wine cannot cancel I/O on a host pipe; after half a second the thread is left to end with
// the process (it touches only what it shares with the main thread through a shared_ptr).
void CancelUntilGone(HANDLE thread) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    ::CancelSynchronousIo(thread);
    if (::WaitForSingleObject(thread, 10) != WAIT_TIMEOUT) break;
  }
}

}  // namespace

struct PlainEventLoop::State {
  // Set by each wake of the main thread, while the loop lives.
  detail::MainThreadWake wake;

  // Set by interrupts and by the writers; waited on also while the workers' calls are held.
  std::shared_ptr<os::WakeEvent> own = std::make_shared<os::WakeEvent>();

  std::shared_ptr<InputShared> input;
  os::UniqueHandle reader;  // the input thread

  bool watching_interrupts = false;
  std::shared_ptr<InterruptShared> interrupts;
  std::function<void(int)> on_interrupt;

  struct Writer {
    explicit Writer(DWORD which) : std_handle(which) {}

    DWORD std_handle;
    std::shared_ptr<OutputShared> shared;  // null until the first write
    os::UniqueHandle thread;
    bool dropped = false;   // no handle, or it failed: bytes are dropped
    bool reported = false;  // its failure went to on_write_error
  };
  Writer writers[2] = {Writer(STD_OUTPUT_HANDLE), Writer(STD_ERROR_HANDLE)};

  Writer& writer(Output output) { return writers[output == Output::kStandardOutput ? 0 : 1]; }
  static std::size_t PendingOf(const Writer& w) {
    if (!w.shared) return 0;
    std::lock_guard lock(w.shared->mutex);
    return w.shared->queued.size() + w.shared->in_flight;
  }
  std::size_t pending() const { return PendingOf(writers[0]) + PendingOf(writers[1]); }
  // Hands each output's first failure to `on_write_error`, once.
  void ReportWriteErrors(const std::function<void(Output, std::error_code)>& on_write_error);
};

namespace {

struct ReaderStart {
  std::shared_ptr<InputShared> shared;
  HANDLE input;
};

DWORD WINAPI ReadStandardInput(void* parameter) {
  std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(parameter));
  std::shared_ptr<InputShared> shared = std::move(start->shared);
  std::vector<char> buffer(kInputChunk);
  for (;;) {
    DWORD got = 0;
    const BOOL read = ::ReadFile(start->input, buffer.data(), kInputChunk, &got, nullptr);
    std::unique_lock lock(shared->mutex);
    if (shared->stopping) return 0;
    if (!read || got == 0) {
      // The end of the input, a broken pipe or a read error: reported once, as its end.
      QueueOnMainThread([shared] {
        if (shared->alive && shared->on_end) shared->on_end();
      });
      return 0;
    }
    shared->pending = true;
    QueueOnMainThread([shared, bytes = std::string(buffer.data(), got)] {
      {
        std::lock_guard taken(shared->mutex);
        shared->pending = false;
      }
      shared->taken.notify_all();
      if (shared->alive && shared->on_data) shared->on_data(bytes);
    });
    shared->taken.wait(lock, [&] { return !shared->pending || shared->stopping; });
    if (shared->stopping) return 0;
  }
}

}  // namespace

PlainEventLoop::PlainEventLoop() : state_(std::make_unique<State>()) {}

void PlainEventLoop::State::ReportWriteErrors(
    const std::function<void(Output, std::error_code)>& on_write_error) {
  for (Output output : {Output::kStandardOutput, Output::kStandardError}) {
    Writer& w = writer(output);
    if (!w.shared || w.reported) continue;
    DWORD error = 0;
    {
      std::lock_guard lock(w.shared->mutex);
      error = w.shared->error;
    }
    if (error == 0) continue;
    w.dropped = true;
    w.reported = true;
    if (on_write_error) {
      on_write_error(output, os::Win32Error(error));
    }
  }
}

PlainEventLoop::~PlainEventLoop() {
  State& s = *state_;
  if (s.watching_interrupts) {
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    std::lock_guard lock(g_interrupt_mutex);
    g_interrupt.reset();
  }
  for (State::Writer& w : s.writers) {
    if (!w.thread) continue;
    {
      std::lock_guard lock(w.shared->mutex);
      w.shared->stopping = true;
    }
    w.shared->queued_more.notify_all();
    CancelUntilGone(os::AsHandle(w.thread));
  }
  if (s.input) s.input->alive = false;
  if (s.reader) {
    {
      std::lock_guard lock(s.input->mutex);
      s.input->stopping = true;
    }
    s.input->taken.notify_all();
    // The thread may be inside a blocking read, or about to enter one.
    CancelUntilGone(os::AsHandle(s.reader));
  }
}

void PlainEventLoop::WatchStandardInput(std::function<void(std::string_view bytes)> on_data,
                                        std::function<void()> on_end) {
  State& s = *state_;
  if (s.input) {  // already watching: only the callbacks change
    s.input->on_data = std::move(on_data);
    s.input->on_end = std::move(on_end);
    return;
  }
  auto shared = std::make_shared<InputShared>();
  shared->on_data = std::move(on_data);
  shared->on_end = std::move(on_end);
  s.input = shared;
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    QueueOnMainThread([shared] {
      if (shared->alive && shared->on_end) shared->on_end();
    });
    return;
  }
  auto start = std::make_unique<ReaderStart>(ReaderStart{shared, input});
  HANDLE thread = ::CreateThread(nullptr, 0, ReadStandardInput, start.get(), 0, nullptr);
  if (thread == nullptr) os::ThrowLastWin32Error("CreateThread");
  start.release();  // the thread owns it now
  s.reader.reset(os::AsNative(thread));
}

void PlainEventLoop::WatchInterrupts(std::function<void(int signal_number)> on_interrupt) {
  State& s = *state_;
  s.on_interrupt = std::move(on_interrupt);
  if (s.watching_interrupts) return;
  auto shared = std::make_shared<InterruptShared>();
  shared->wake = s.own;
  {
    std::lock_guard lock(g_interrupt_mutex);
    g_interrupt = shared;
  }
  if (!::SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
    const DWORD error = ::GetLastError();
    std::lock_guard lock(g_interrupt_mutex);
    g_interrupt.reset();
    throw std::system_error(os::Win32Error(error), "SetConsoleCtrlHandler");
  }
  s.interrupts = std::move(shared);
  s.watching_interrupts = true;
}

void PlainEventLoop::Write(Output output, std::string_view bytes) {
  State& s = *state_;
  State::Writer& w = s.writer(output);
  if (w.dropped || bytes.empty()) return;
  if (!w.shared) {
    HANDLE handle = ::GetStdHandle(w.std_handle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      w.dropped = true;  // no such output: as if it went to NUL
      return;
    }
    auto shared = std::make_shared<OutputShared>();
    shared->wake = s.own;
    shared->handle = handle;
    auto start = std::make_unique<std::shared_ptr<OutputShared>>(shared);
    HANDLE thread = ::CreateThread(nullptr, 0, WriteOutput, start.get(), 0, nullptr);
    if (thread == nullptr) os::ThrowLastWin32Error("CreateThread");
    start.release();  // the thread owns it now
    w.shared = std::move(shared);
    w.thread.reset(os::AsNative(thread));
  }
  {
    std::lock_guard lock(w.shared->mutex);
    if (w.shared->error != 0) return;
    w.shared->queued.append(bytes);
  }
  w.shared->queued_more.notify_one();
}

std::size_t PlainEventLoop::Pending(Output output) const noexcept {
  return State::PendingOf(state_->writer(output));
}

void PlainEventLoop::Run(const std::function<bool()>& done) {
  State& s = *state_;
  for (;;) {
    // Cleared before looking, so that what sets it from here on ends the wait below.
    s.own->Clear();
    if (s.interrupts) {
      std::deque<int> signals;
      {
        std::lock_guard lock(s.interrupts->mutex);
        signals.swap(s.interrupts->pending);
      }
      for (const int signal_number : signals) {
        if (s.on_interrupt) s.on_interrupt(signal_number);
      }
    }
    s.ReportWriteErrors(on_write_error_);
    const bool holding = HoldsCalls();
    if (!holding) CheckSynchronize();
    if (done()) return;
    // While held, a worker's wake is left set: it is seen once the outputs have caught up.
    HANDLE events[2] = {os::AsHandle(s.own->native()), os::AsHandle(s.wake.event().native())};
    const DWORD woken = ::WaitForMultipleObjects(holding ? 1 : 2, events, FALSE, INFINITE);
    if (woken == WAIT_FAILED) os::ThrowLastWin32Error("WaitForMultipleObjects");
    if (woken == WAIT_OBJECT_0 + 1) s.wake.event().Clear();
  }
}

}  // namespace spawnlink
