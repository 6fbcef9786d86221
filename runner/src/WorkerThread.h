#pragma once
// TWorkerThread: the thread a TSpawnlink's runs go on. It is made at the first run and kept
// while its owner lives, so that a run costs no thread to be made and joined: each run is handed
// over as a job, and the thread waits for the next one once the job has returned.
#include <condition_variable>
#include <functional>
#include <mutex>

#include "Thread.h"

namespace spawnlink {

class TWorkerThread : public TThread {
 public:
  // Throws std::system_error when the thread cannot be made.
  TWorkerThread();
  // The job under way, if any, returns first; nothing queued after it runs.
  ~TWorkerThread() override;

  // Main thread: runs `Job` on the thread once the job before it has returned.
  void Start(std::function<void()> Job);

 protected:
  void Execute() override;

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::function<void()> FNext;
  bool FQuit = false;
};

}  // namespace spawnlink
