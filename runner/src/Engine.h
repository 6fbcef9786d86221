#pragma once
// TEngine: what drives the runs of a host. One thread per thread priority in use waits on the
// pipes, process ends, deadlines and wake-ups of every run at once (through os::Poller: epoll on
// Linux, an I/O completion port on Windows) and runs each run's cycle (TProcessThread::Cycle)
// when it has news. Written once for every system (Engine.cpp).
// An engine is made when a run of its priority first starts and ends once the last component and
// run that use it are gone, its thread with it.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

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

  // The run's thread: how much of one stream a run reads ahead into one batch. The engine's runs
  // share a budget, so that while the main thread is behind, the host holds a bounded amount of
  // their output (the rest waits in the pipes) and touches little fresh memory; a lone run reads
  // in large batches.
  std::size_t ReadShare() const noexcept;

  // Storage of kBlock bytes that a run's batches start with, kept by the engine from run to run:
  // runs that come and go then neither make nor return memory (whose first touch and return
  // cost the system more than the reads). Any thread; Take yields null when none is kept.
  static constexpr std::size_t kBlock = 16 * 1024;
  std::unique_ptr<char[]> TakeBlock() noexcept;
  void GiveBlock(std::unique_ptr<char[]> Block) noexcept;

 protected:
  // The engine's thread: a run has joined (+1) or left (-1) the runs it drives.
  void CountRun(int Delta) noexcept { FRuns.fetch_add(Delta, std::memory_order_relaxed); }

 private:
  std::atomic<int> FRuns{0};
  std::mutex FBlocksMutex;
  std::vector<std::unique_ptr<char[]>> FBlocks;
};

}  // namespace spawnlink
