#pragma once
// TProcessThread: one run's state and its cycle, driven by the engine (TEngine) on its thread.
// Each cycle notes whether the child has ended, writes queued input (TChildInput), applies the
// stop schedule (TStopSchedule), reads and cuts standard output and then standard error
// (TOutputStream) and hands the lines to the main thread; Watch tells the engine what to wait on
// next (the child's pipes, its end, the next deadline). Once the child has ended it reads what is
// still in the pipes and delivers the unfinished last lines.
//
// The run owns everything the engine's thread touches for it: the child's pipes, a share of the
// child's process, and what it needs of the run's plan. Only main-thread code (the deliveries and
// the end of the run) reaches the director, so a director that goes away during a run can leave
// the run to finish on its own (Abandon).
//
// Deliveries are pipelined: while the main thread delivers one batch, the engine reads the next,
// and the run waits for the earlier batch before handing over another. So at most two batches
// exist, and a slow host slows the child down through its full pipe.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include <spawnlink/String.h>

#include "ChildInput.h"
#include "ChildWait.h"
#include "Engine.h"
#include "LineSplitter.h"
#include "OutputStream.h"
#include "Process.h"
#include "RunPlan.h"
#include "StopSchedule.h"
#include "Terminal.h"
#include "UniqueHandle.h"

namespace spawnlink {

class TSpawnlink;

class TProcessThread {
 public:
  // Main thread: the run of `Plan`, whose child `Process` has started (with
  // `Terminal` in terminal mode), taking over the parent's ends of its pipes and `Input`, the
  // run's input queue (which may already hold what was sent before the start). Only the
  // deliveries and the end of the run reach `Director`. The engine drives it from TEngine::Add.
  TProcessThread(TSpawnlink& Director, const TRunPlan& Plan, std::shared_ptr<os::Process> Process,
                 std::shared_ptr<os::Terminal> Terminal, TChildPipes Pipes,
                 std::unique_ptr<TChildInput> Input, std::shared_ptr<TEngine> Engine);
  // Main thread: once the run has queued its end (QueueEnd), or when it never ran.
  ~TProcessThread();
  TProcessThread(const TProcessThread&) = delete;
  TProcessThread& operator=(const TProcessThread&) = delete;

  // The engine's record of the run, set by the engine that drives it.
  std::uint64_t& EngineKey() noexcept { return FEngineKey; }

  // The engine's thread: one cycle, after a wait that reported `Activity` (nothing, for the first
  // one). It never blocks: a batch that the main thread has not taken yet holds the reading back
  // until the delivery's end wakes the run. False once the run is over: the engine lets go of
  // its handles, then calls QueueEnd. What it throws fails the run (Fail).
  bool Cycle(const os::ChildActivity& Activity);
  // The engine's thread, once Cycle said the run is over: queues the end of the run on the main
  // thread, the engine's last use of this object (it may be gone at once).
  void QueueEnd();
  // The engine's thread: the run has failed (a read, a wait, a handler that threw): the child is
  // killed, and the run ends once it has ended.
  void Fail(std::exception_ptr Failure);
  // The engine's thread: what the next wait is to watch (but the wake), with its time-out.
  os::ChildWatch Watch() const;
  // The engine's thread: output is known to be waiting, so the next cycle need not wait.
  bool Ready() const noexcept { return FReady; }

  // Main thread: the run's input queue (SendLine, SendText, CloseInput).
  TChildInput& Input() noexcept { return *FInput; }
  // What a line sent to the child ends with in this run.
  const String& InputLineEnd() const noexcept { return FInputLineEnd; }
  // Any thread: the child is to be stopped (TStopSchedule). What it wrote until then is still
  // delivered.
  void RequestStop();
  // Any thread: the child is killed at once, past the stop schedule, with `Cause` as the run's
  // cause unless an earlier one is (the director is being destroyed).
  void KillNow(TStopSchedule::Cause Cause);
  // Why the run stopped the child, if it did. Read by the main thread at the end of the run.
  TStopSchedule::Cause Cause() const noexcept { return FStops.StopCause(); }
  // Main thread: the director is going away. The child is killed, nothing more is delivered and
  // the director is never called again; the run deletes itself once it has ended.
  void Abandon();

  // How many runs exist in this process, abandoned ones included (for diagnostics).
  static std::size_t Count() noexcept { return FCount.load(); }

 private:
  // The lines of one cycle, per stream, in the order they were cut.
  struct Batch {
    TOutputStream::Batch out;
    TOutputStream::Batch err;
    bool empty() const noexcept {
      return out.lines.empty() && err.lines.empty() && !out.has_pending && !err.has_pending;
    }
  };

  // The life of a run on its thread.
  enum class Phase : std::uint8_t {
    kRunning,    // the child runs: its streams are read as they have output
    kDraining,   // it has ended: what is left in its pipes is read
    kLastLines,  // the unfinished last lines wait to be handed over
    kFailing,    // the run has failed: it waits for the killed child's end
    kEnding,     // everything is handed over: it waits for the last delivery's end
  };
  // What the waits have reported and the cycles have not dealt with yet.
  struct Seen {
    bool output = false;
    bool error = false;
    bool ended = false;
  };

  void Wake() noexcept;
  void Running(const os::ChildActivity& activity);
  void Draining();
  // Reads one batch from each stream known to have output; throws when a read failed. True when
  // a batch filled up, so that more is there.
  bool ReadBoth();
  // Applies the stop schedule; a time-out it starts is told to the main thread.
  void ApplyStops();
  // Hands the batch being filled to the main thread unless the one before it is still being
  // delivered; true when nothing is left waiting (handed over, or nothing to hand over).
  bool HandOver();
  bool Delivering();
  void RethrowDeliveryError();
  // At the end: what a handler threw during the last delivery becomes the run's failure.
  void TakeDeliveryError();

  // Main thread: delivers the batch in flight from where the last slice ended, for about
  // kDeliverySlice of handlers, and queues the next slice (so that the host's loop runs between
  // them) or, at its end, hands the batch back to the run.
  void DeliverSlice();
  // Main thread: delivers `batch` from line `next` (counting standard output's lines first, then
  // standard error's, then the unfinished lines shown) until its end or `until`; true at the end
  // (or when the director is gone).
  bool SyncOutput(const Batch& batch, std::size_t& next,
                  std::chrono::steady_clock::time_point until);

  // What ended a line, as the host is told (TSpawnlink::CurrentLineEnd).
  TLineEnd LineEndOf(LineSplitter::End End) const noexcept;

  static inline std::atomic<std::size_t> FCount{0};

  // Main thread only; null once abandoned.
  TSpawnlink* FDirector;

  // The run's settings and resources, fixed when it starts.
  const String FSeparator;
  const LineSplitter::Rules FRules;  // FSeparator with the run's cutting rules
  const String FInputLineEnd;
  const std::shared_ptr<os::Process> FProcess;
  const std::shared_ptr<os::Terminal> FTerminal;  // null: the child's input and output are pipes

  const std::shared_ptr<TEngine> FEngine;
  std::uint64_t FEngineKey = 0;
  std::atomic<bool> FAbandoned{false};

  const std::unique_ptr<TChildInput> FInput;
  TStopSchedule FStops;

  std::mutex FDeliveryMutex;
  bool FDelivering = false;      // FInFlight belongs to the main thread while this is set
  bool FAwaitsDelivery = false;  // the run found it under way and waits for its end
  std::exception_ptr FDeliveryError;
  Batch FInFlight;
  std::size_t FNextLine = 0;  // main thread: where the next slice of FInFlight begins

  // The run's thread only.
  TOutputStream FOut;
  TOutputStream FErr;
  Batch FBatch;  // the lines being gathered, handed over once the batch before them is delivered
  Phase FPhase = Phase::kRunning;
  Seen FSeen;
  bool FReady = false;
  bool FChildEndNoted = false;
  bool FDrainMore = false;
  std::size_t FDrained = 0;
  std::exception_ptr FFailure;
};

}  // namespace spawnlink
