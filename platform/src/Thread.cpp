// TThread on std::thread. The thread is made in the constructor and waits at a start gate, so
// that its system id is known (and a priority can be applied) before Resume.
#include "Thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <spawnlink/MainThread.h>

#include "ThreadName.h"
#include "ThreadPriorityMapping.h"

namespace spawnlink {

struct TThread::State {
  std::mutex mutex;  // guards everything below that is not atomic
  std::condition_variable changed;
  bool id_known = false;
  std::uint64_t id = 0;
  bool resumed = false;
  bool abandoned = false;  // released without ever running
  bool done = false;       // after OnTerminate; the thread is about to exit
  TThreadPriority priority = TThreadPriority::tpNormal;
  TNotifyEvent on_terminate;
  std::exception_ptr fatal;
  std::atomic<bool> terminated{false};
  std::atomic<bool> finished{false};
  std::mutex join_mutex;
  std::thread thread;
};

// The flag is ignored: a thread cannot run Execute before the derived object is complete, so it
// always waits for Resume.
TThread::TThread(bool /*CreateSuspended*/) : state_(std::make_unique<State>()) {
  state_->thread = std::thread([this] { Run(); });
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->id_known; });
}

TThread::~TThread() {
  bool resumed;
  {
    std::lock_guard lock(state_->mutex);
    resumed = state_->resumed;
    if (!resumed) state_->abandoned = true;
  }
  state_->changed.notify_all();
  if (resumed) {
    state_->terminated.store(true);
    for (;;) {
      try {
        WaitFor();
        break;
      } catch (...) {
        // A call queued on the main thread threw while we ran it; keep waiting.
      }
    }
  }
  std::lock_guard lock(state_->join_mutex);
  if (state_->thread.joinable()) state_->thread.join();
}

void TThread::Run() {
  State& s = *state_;
  {
    std::unique_lock lock(s.mutex);
    s.id = detail::CurrentThreadId();
    s.id_known = true;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.resumed || s.abandoned; });
    if (!s.resumed) return;
  }
  if (!s.terminated.load()) {
    try {
      Execute();
    } catch (...) {
      std::lock_guard lock(s.mutex);
      s.fatal = std::current_exception();
    }
  }
  s.finished.store(true);
  TNotifyEvent handler;
  {
    std::lock_guard lock(s.mutex);
    handler = s.on_terminate;
  }
  if (handler) {
    try {
      spawnlink::Synchronize([&] { handler(*this); });
    } catch (...) {
      // Nobody is left to take it.
    }
  }
  {
    std::lock_guard lock(s.mutex);
    s.done = true;
  }
  s.changed.notify_all();
  WakeMainThread();
}

void TThread::Resume() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->abandoned) return;
    state_->resumed = true;
  }
  state_->changed.notify_all();
}

void TThread::Terminate() {
  state_->terminated.store(true);
  TerminatedSet();
}

bool TThread::Terminated() const noexcept {
  return state_->terminated.load();
}

TThreadPriority TThread::Priority() const noexcept {
  std::lock_guard lock(state_->mutex);
  return state_->priority;
}

void TThread::SetPriority(TThreadPriority Value) {
  std::lock_guard lock(state_->mutex);
  // Once done the id may soon belong to another thread: only the value is kept then.
  bool alive = !state_->done && !state_->abandoned;
  if (alive) detail::ApplyThreadPriority(state_->id, Value);
  state_->priority = Value;
}

void TThread::SetOnTerminate(TNotifyEvent Handler) {
  std::lock_guard lock(state_->mutex);
  state_->on_terminate = std::move(Handler);
}

void TThread::WaitFor() {
  State& s = *state_;
  {
    // A thread never resumed would never end: it is released without running instead.
    std::lock_guard lock(s.mutex);
    if (!s.resumed) s.abandoned = true;
  }
  s.changed.notify_all();
  if (IsMainThread()) {
    for (;;) {
      {
        std::lock_guard lock(s.mutex);
        if (s.done || s.abandoned) break;
      }
      // The thread's last act is WakeMainThread, so this wait ends as soon as it is done.
      CheckSynchronize(std::chrono::milliseconds(1000));
    }
  } else {
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.done || s.abandoned; });
  }
  std::lock_guard lock(s.join_mutex);
  if (s.thread.joinable()) s.thread.join();
}

void TThread::NameThisThread(const char* Name) noexcept {
  detail::NameCurrentThread(Name);
}

void TThread::Join() {
  State& s = *state_;
  {
    std::unique_lock lock(s.mutex);
    if (!s.resumed) s.abandoned = true;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.done || s.abandoned; });
  }
  std::lock_guard lock(s.join_mutex);
  if (s.thread.joinable()) s.thread.join();
}

bool TThread::Finished() const noexcept {
  return state_->finished.load();
}

std::exception_ptr TThread::FatalException() const noexcept {
  std::lock_guard lock(state_->mutex);
  return state_->fatal;
}

void TThread::Synchronize(const std::function<void()>& Method) {
  spawnlink::Synchronize(Method);
}

}  // namespace spawnlink
