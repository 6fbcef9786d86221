// The main thread's call queue.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <spawnlink/MainThread.h>

#include "InsideCall.h"

namespace spawnlink {
namespace {

// A Synchronize call, owned by the waiting worker's stack frame.
struct SyncCall {
  const std::function<void()>* call;
  std::exception_ptr error;
  bool done = false;
};

// One queue entry: either a worker's Synchronize call or a call queued without waiting.
struct Entry {
  SyncCall* sync = nullptr;
  std::function<void()> queued;
};

struct Queue {
  std::mutex mutex;
  std::condition_variable main_wakes;  // an entry was queued, or WakeMainThread
  std::condition_variable calls_done;  // a Synchronize call has run
  std::deque<Entry> entries;
  bool woken = false;
  std::shared_ptr<const std::function<void()>> hook;
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

// Captured during static initialisation, which runs on the thread that started the program.
std::atomic<std::thread::id> g_main_thread{std::this_thread::get_id()};

void CallHook() {
  Queue& q = TheQueue();
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(q.mutex);
    hook = q.hook;
  }
  if (hook) (*hook)();
}

void Enqueue(Entry entry) {
  Queue& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    q.entries.push_back(std::move(entry));
  }
  q.main_wakes.notify_one();
  CallHook();
}

}  // namespace

void SetMainThread() noexcept {
  g_main_thread.store(std::this_thread::get_id());
}

bool IsMainThread() noexcept {
  return g_main_thread.load() == std::this_thread::get_id();
}

void Synchronize(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  SyncCall sync{&call, nullptr, false};
  Enqueue(Entry{&sync, {}});
  Queue& q = TheQueue();
  {
    std::unique_lock lock(q.mutex);
    q.calls_done.wait(lock, [&] { return sync.done; });
  }
  if (sync.error) std::rethrow_exception(sync.error);
}

void QueueOnMainThread(std::function<void()> call) {
  Enqueue(Entry{nullptr, std::move(call)});
}

bool CheckSynchronize(std::chrono::milliseconds timeout) {
  if (!IsMainThread()) return false;
  Queue& q = TheQueue();
  std::unique_lock lock(q.mutex);
  if (q.entries.empty() && !q.woken && timeout.count() > 0) {
    q.main_wakes.wait_for(lock, timeout, [&] { return !q.entries.empty() || q.woken; });
  }
  q.woken = false;
  // Only what is queued now: a worker that queues again at once cannot keep us here forever.
  std::size_t count = q.entries.size();
  bool ran = false;
  for (; count > 0 && !q.entries.empty(); --count) {
    Entry entry = std::move(q.entries.front());
    q.entries.pop_front();
    ran = true;
    lock.unlock();
    const detail::InsideCall inside;
    if (entry.sync != nullptr) {
      std::exception_ptr error;
      try {
        (*entry.sync->call)();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      entry.sync->error = error;
      entry.sync->done = true;
      q.calls_done.notify_all();
    } else {
      entry.queued();  // what it throws leaves here; the entry is already gone
      lock.lock();
    }
  }
  return ran;
}

void SetWakeMainThreadHook(std::function<void()> hook) {
  std::shared_ptr<const std::function<void()>> shared;
  if (hook) shared = std::make_shared<const std::function<void()>>(std::move(hook));
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  q.hook = std::move(shared);
}

void WakeMainThread() {
  Queue& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    q.woken = true;
  }
  q.main_wakes.notify_one();
  CallHook();
}

}  // namespace spawnlink
