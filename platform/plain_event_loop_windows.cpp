// PlainEventLoop on Windows. The main thread waits on one event, set by the main thread's wake
// hook. Standard input is read by a thread of the loop's own, which hands each chunk to the main
// thread and waits until it was taken (so input is read no faster than it is used); the console's
// control events (Ctrl+C, Ctrl+Break, closing the console, log-off, shutdown) arrive on a thread
// of the system's and are handed to the main thread as interrupts.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "MainThread.h"
#include "PlainEventLoop.h"
#include "WakeEvent.h"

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

// The interrupt handler of the loop that watches interrupts; the console's handler thread reads it.
std::mutex g_interrupt_mutex;
std::shared_ptr<std::function<void()>> g_interrupt;

BOOL WINAPI OnConsoleControl(DWORD event) {
  std::shared_ptr<std::function<void()>> handler;
  {
    std::lock_guard lock(g_interrupt_mutex);
    handler = g_interrupt;
  }
  if (!handler) return FALSE;
  QueueOnMainThread([handler] { (*handler)(); });
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process as soon as this returns: give the main thread the time it has
    // (about five seconds) to stop the child. A process that exits sooner ends this wait too.
    ::Sleep(4500);
  }
  return TRUE;
}

}  // namespace

struct PlainEventLoop::State {
  // Shared with the wake hook, which a worker may still be running while we go away.
  std::shared_ptr<os::WakeEvent> wake = std::make_shared<os::WakeEvent>();

  std::shared_ptr<InputShared> input;
  os::UniqueHandle reader;  // the input thread

  bool watching_interrupts = false;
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

PlainEventLoop::PlainEventLoop() : state_(std::make_unique<State>()) {
  std::shared_ptr<os::WakeEvent> wake = state_->wake;
  SetWakeMainThreadHook([wake] { wake->Signal(); });
}

PlainEventLoop::~PlainEventLoop() {
  SetWakeMainThreadHook({});
  State& s = *state_;
  if (s.watching_interrupts) {
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    std::lock_guard lock(g_interrupt_mutex);
    g_interrupt.reset();
  }
  if (s.input) s.input->alive = false;
  if (s.reader) {
    {
      std::lock_guard lock(s.input->mutex);
      s.input->stopping = true;
    }
    s.input->taken.notify_all();
    // The thread may be inside a blocking read, or about to enter one: cancel until it is gone.
    // Wine cannot cancel a read from a host pipe; after half a second the thread is left to end
    // with the process (it touches only what it shares with the calls it queued).
    HANDLE thread = reinterpret_cast<HANDLE>(s.reader.get());
    for (int attempt = 0; attempt < 50; ++attempt) {
      ::CancelSynchronousIo(thread);
      if (::WaitForSingleObject(thread, 10) != WAIT_TIMEOUT) break;
    }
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
  if (thread == nullptr) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "CreateThread");
  }
  start.release();  // the thread owns it now
  s.reader.reset(reinterpret_cast<os::NativeHandle>(thread));
}

void PlainEventLoop::WatchInterrupts(std::function<void()> on_interrupt) {
  State& s = *state_;
  {
    std::lock_guard lock(g_interrupt_mutex);
    g_interrupt = std::make_shared<std::function<void()>>(std::move(on_interrupt));
  }
  if (!s.watching_interrupts) {
    if (!::SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
      const DWORD error = ::GetLastError();
      std::lock_guard lock(g_interrupt_mutex);
      g_interrupt.reset();
      throw std::system_error(static_cast<int>(error), std::system_category(),
                              "SetConsoleCtrlHandler");
    }
    s.watching_interrupts = true;
  }
}

void PlainEventLoop::Run(const std::function<bool()>& done) {
  State& s = *state_;
  for (;;) {
    CheckSynchronize();
    if (done()) return;
    ::WaitForSingleObject(reinterpret_cast<HANDLE>(s.wake->native()), INFINITE);
    s.wake->Clear();
  }
}

}  // namespace spawnlink
