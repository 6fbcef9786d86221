#pragma once
// TEngine: what drives the runs of a host. One thread per thread priority in use waits on the
// pipes, process ends, deadlines and wake-ups of every run at once (epoll on Linux, an I/O
// completion port on Windows) and runs each run's cycle (TProcessThread::Cycle) when it has news.
// An engine is made when a run of its priority first starts and ends once the last component and
// run that use it are gone, its thread with it.
#include <memory>

#include <spawnlink/ThreadPriority.h>

namespace spawnlink {

class TProcessThread;

class TEngine {
 public:
  // Main thread: the engine for runs of `Priority`, made when none exists; throws
  // std::system_error when it (or its thread) cannot be made.
  static std::shared_ptr<TEngine> Get(TThreadPriority Priority);
  // A new engine of this platform for runs of `Priority` (Get keeps one per priority).
  static std::shared_ptr<TEngine> Make(TThreadPriority Priority);
  // Main thread: once nothing uses it any more. Its threads end and are joined.
  virtual ~TEngine() = default;

  // Main thread: drives `Run` from now on, from its first cycle until it has queued its end.
  virtual void Add(TProcessThread& Run) = 0;
  // Main thread: `Run` has news (input queued, a stop requested, a delivery ended): it gets a
  // cycle soon. Nothing is done for a run that has queued its end.
  virtual void Wake(TProcessThread& Run) noexcept = 0;
};

}  // namespace spawnlink
