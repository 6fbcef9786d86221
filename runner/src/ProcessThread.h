#pragma once
// TProcessThread: the worker of one run, a job of its director's worker thread. Each cycle it
// notes whether the child has ended, writes queued input (TChildInput), applies the stop schedule
// (TStopSchedule), reads and cuts standard output and then standard error (TOutputStream), hands
// the cycle's lines to the main thread in one call, and waits on the child's pipes, its end, a
// wake event and the next deadline. Once the child has ended it reads what is still in the pipes
// and delivers the unfinished last lines.
//
// The worker owns everything its thread touches: the child's pipes, a share of the child's
// process, and what it needs of the run's plan. Only main-thread code (the deliveries and the
// end of the run) reaches the director, so a director that goes away during a run can leave the
// worker to finish on its own (Abandon).
//
// Deliveries are pipelined: while the main thread delivers one batch, the worker reads the next,
// and it waits for the earlier batch before handing over another. So at most two batches exist,
// and a slow host slows the child down through its full pipe.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>

#include <spawnlink/String.h>

#include "ChildInput.h"
#include "LineSplitter.h"
#include "OutputStream.h"
#include "Process.h"
#include "RunPlan.h"
#include "StopSchedule.h"
#include "Terminal.h"
#include "UniqueHandle.h"
#include "WakeEvent.h"
#include "WorkerThread.h"

namespace spawnlink {

class TSpawnlink;

class TProcessThread {
 public:
  // Main thread: the worker of the run of `Plan`, whose child `Process` has started (with
  // `Terminal` in terminal mode), taking over the parent's ends of its pipes and `Input`, the
  // run's input queue (which may already hold what was sent before the start). Only the
  // deliveries and the end of the run reach `Director`. Run starts it.
  TProcessThread(TSpawnlink& Director, const TRunPlan& Plan, std::shared_ptr<os::Process> Process,
                 std::shared_ptr<os::Terminal> Terminal, TChildPipes Pipes,
                 std::unique_ptr<TChildInput> Input);
  // Main thread: once Run has queued the end of the run, or when it never ran.
  ~TProcessThread();
  TProcessThread(const TProcessThread&) = delete;
  TProcessThread& operator=(const TProcessThread&) = delete;

  // The worker thread: the run from its first wait to its end, which it queues on the main
  // thread as its last use of this object (TSpawnlink::ThreadTerminated, or its own release once
  // abandoned).
  void Run();

  // Main thread: the run's input queue (SendLine, SendText, CloseInput).
  TChildInput& Input() noexcept { return *FInput; }
  // What a line sent to the child ends with in this run.
  const String& InputLineEnd() const noexcept { return FInputLineEnd; }
  // Any thread: the child is to be stopped (TStopSchedule). What it wrote until then is still
  // delivered.
  void RequestStop();
  // Why the worker stopped the child, if it did. Read by the main thread at the end of the run.
  TStopSchedule::Cause Cause() const noexcept { return FStops.StopCause(); }
  // Main thread: the director is going away. The child is killed, nothing more is delivered and
  // the director is never called again; the worker deletes itself, and `Thread` (the thread it
  // runs on) with it, once its run has ended.
  void Abandon(std::unique_ptr<TWorkerThread> Thread);

  // How many workers exist in this process, abandoned ones included (for diagnostics).
  static std::size_t Count() noexcept { return FCount.load(); }

 private:
  // The lines of one cycle, per stream, in the order they were cut.
  struct Batch {
    TOutputStream::Batch out;
    TOutputStream::Batch err;
    bool empty() const noexcept { return out.lines.empty() && err.lines.empty(); }
  };

  void RunLoop();
  // Applies the stop schedule; a time-out it starts is told to the main thread.
  void ApplyStops();
  // Hands `batch` to the main thread (leaving it empty) once the previous one is delivered.
  void Deliver(Batch& batch);
  // Waits until the batch in flight is delivered; rethrows what a handler threw while delivering.
  // Stops, grace and time-out act meanwhile at their time: a slow host does not delay them.
  void AwaitDelivery();
  void RethrowDeliveryError();
  // Main thread: delivers the batch in flight from where the last slice ended, for about
  // kDeliverySlice of handlers, and queues the next slice (so that the host's loop runs between
  // them) or, at its end, hands the batch back to the worker.
  void DeliverSlice();
  // Main thread: delivers `batch` from line `next` (counting standard output's lines first) until
  // its end or `until`; true at the end (or when the director is gone).
  bool SyncOutput(const Batch& batch, std::size_t& next,
                  std::chrono::steady_clock::time_point until);

  static inline std::atomic<std::size_t> FCount{0};

  // Main thread only; null once abandoned.
  TSpawnlink* FDirector;

  // The run's settings and resources, fixed when it starts.
  const String FSeparator;
  const LineSplitter::Rules FRules;  // FSeparator with the run's cutting rules
  const String FInputLineEnd;
  const std::shared_ptr<os::Process> FProcess;
  const std::shared_ptr<os::Terminal> FTerminal;  // null: the child's input and output are pipes

  os::WakeEvent FWake;
  std::atomic<bool> FAbandoned{false};
  std::unique_ptr<TWorkerThread> FAbandonedThread;  // main thread only: see Abandon

  const std::unique_ptr<TChildInput> FInput;
  TStopSchedule FStops;

  std::mutex FDeliveryMutex;
  std::condition_variable FDelivered;  // a delivery ended, or a stop was requested
  bool FDelivering = false;            // FInFlight belongs to the main thread while this is set
  bool FStopPending = false;  // a stop was requested while the worker may wait for a delivery
  std::exception_ptr FDeliveryError;
  Batch FInFlight;
  std::size_t FNextLine = 0;  // main thread: where the next slice of FInFlight begins

  // Worker only.
  TOutputStream FOut;
  TOutputStream FErr;
};

}  // namespace spawnlink
