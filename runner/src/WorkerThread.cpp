#include "WorkerThread.h"

#include <utility>

namespace spawnlink {

TWorkerThread::TWorkerThread() : TThread(true) {
  Resume();
}

TWorkerThread::~TWorkerThread() {
  {
    std::lock_guard lock(FMutex);
    FQuit = true;
  }
  FChanged.notify_one();
  // Execute uses this object's members: the thread must be gone before they are. It needs
  // nothing of the main thread to end.
  Join();
}

void TWorkerThread::Start(std::function<void()> Job) {
  {
    std::lock_guard lock(FMutex);
    FNext = std::move(Job);
  }
  FChanged.notify_one();
}

void TWorkerThread::Execute() {
  NameThisThread("spawnlink-run");
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(FMutex);
      FChanged.wait(lock, [this] { return FQuit || FNext; });
      if (FQuit) return;
      job = std::exchange(FNext, nullptr);
    }
    job();
  }
}

}  // namespace spawnlink
