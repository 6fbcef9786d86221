// The engine on Windows: each run's cycle loop (TProcessThread::Run, which waits on the run's
// overlapped pipes, its process and its own wake event) runs on a thread of a pool that the
// engine keeps for its priority, so that a start makes no thread once one is idle.
#include "Engine.h"

#include <memory>
#include <mutex>
#include <vector>

#include "ProcessThread.h"
#include "WorkerThread.h"

namespace spawnlink {
namespace {

class WindowsEngine final : public TEngine {
 public:
  explicit WindowsEngine(TThreadPriority priority) : priority_(priority) {}
  ~WindowsEngine() override {
    // Every run has ended; a thread may still be returning from its last job, which takes the
    // lock: the threads are joined without it. They need nothing of the main thread to end.
    std::vector<std::unique_ptr<TWorkerThread>> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    threads.clear();
  }

  void Add(TProcessThread& run) override {
    run.PrepareOwnWait();
    TWorkerThread* thread = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        thread = idle_.back();
        idle_.pop_back();
      }
    }
    if (thread == nullptr) {
      auto made = std::make_unique<TWorkerThread>();
      made->SetPriority(priority_);
      thread = made.get();
      std::lock_guard lock(mutex_);
      threads_.push_back(std::move(made));
    }
    thread->Start([this, thread, &run] {
      run.Run();  // the run may be gone from here on
      std::lock_guard lock(mutex_);
      idle_.push_back(thread);
    });
  }

  void Wake(TProcessThread& run) noexcept override { run.SignalOwnWait(); }

 private:
  const TThreadPriority priority_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TWorkerThread>> threads_;
  std::vector<TWorkerThread*> idle_;
};

}  // namespace

std::shared_ptr<TEngine> TEngine::Make(TThreadPriority Priority) {
  return std::make_shared<WindowsEngine>(Priority);
}

}  // namespace spawnlink
