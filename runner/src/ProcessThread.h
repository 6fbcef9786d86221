#pragma once
// TProcessThread: the worker of one run, a job of its director's worker thread. It waits on the
// child's output pipes, its end and a wake event; writes queued input; reads and cuts output into
// lines; hands each cycle's lines to the main thread in one call; kills the child when told to
// stop; and, once the child has ended, reads what is still in the pipes and delivers the
// unfinished last lines.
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
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spawnlink/String.h>

#include "ByteBuffer.h"
#include "LineSplitter.h"
#include "Process.h"
#include "RunPlan.h"
#include "Terminal.h"
#include "UniqueHandle.h"
#include "WakeEvent.h"
#include "WorkerThread.h"

namespace spawnlink {

class TSpawnlink;

class TProcessThread {
 public:
  // Main thread: the worker of the run of `Plan`, whose child `Process` has started (with
  // `Terminal` in terminal mode), taking over the parent's ends of its pipes; `StartInput` holds
  // the input queued before the start (each line with its line end), and `StartInputClosed`
  // tells that the input ends after it. Only the deliveries and the end of the run reach
  // `Director`. Run starts it.
  TProcessThread(TSpawnlink& Director, const TRunPlan& Plan, std::shared_ptr<os::Process> Process,
                 std::shared_ptr<os::Terminal> Terminal, TChildPipes Pipes,
                 std::deque<String> StartInput, bool StartInputClosed);
  // Main thread: once Run has queued the end of the run, or when it never ran.
  ~TProcessThread();
  TProcessThread(const TProcessThread&) = delete;
  TProcessThread& operator=(const TProcessThread&) = delete;

  // The worker thread: the run from its first wait to its end, which it queues on the main
  // thread as its last use of this object (TSpawnlink::ThreadTerminated, or its own release once
  // abandoned).
  void Run();

  // Main thread: queues `Text` for the child's input, with the run's input line end appended when
  // `AppendLineEnd`. False once the input is closed or when the queue would grow past the run's
  // limit.
  bool AddInput(const String& Text, bool AppendLineEnd);
  // What AddInput appends to a line in this run.
  const String& InputLineEnd() const noexcept { return FInputLineEnd; }
  // Main thread: the input ends after what is queued; the worker writes it and then closes its
  // end of the pipe. False when it was already closed.
  bool CloseInput();
  // Any thread: the child is to be stopped: asked to stop when the run has a grace (and killed
  // once it has passed), killed at once otherwise or when a stop is already under way. What it
  // wrote until then is still delivered.
  void RequestStop();
  // Why the worker stopped the child, if it did. Read by the main thread at the end of the run.
  enum class StopCause : std::uint8_t { kNone, kRequested, kTimedOut };
  StopCause Cause() const noexcept { return FStopCause.load(); }
  // Main thread: the director is going away. The child is killed, nothing more is delivered and
  // the director is never called again; the worker deletes itself, and `Thread` (the thread it
  // runs on) with it, once its run has ended.
  void Abandon(std::unique_ptr<TWorkerThread> Thread);

  // How many workers exist in this process, abandoned ones included (for diagnostics).
  static std::size_t Count() noexcept { return FCount.load(); }

 private:
  // A line as offset and length in its stream's bytes, or (length kOwnedLine) the index of a line
  // that was too long to keep in one batch and is held in `owned`.
  static constexpr std::size_t kOwnedLine = static_cast<std::size_t>(-1);
  struct StreamBatch {
    ByteBuffer bytes;  // the lines with their separators and, at the end, the unfinished line
    std::vector<LineSplitter::Span> lines;
    std::vector<String> owned;
  };
  // The lines of one cycle, per stream, in the order they were cut.
  struct Batch {
    StreamBatch out;
    StreamBatch err;
    bool empty() const noexcept { return out.lines.empty() && err.lines.empty(); }
  };
  // One output stream as the worker sees it.
  struct Stream {
    os::UniqueHandle handle;
    LineSplitter splitter;
    bool open = true;
    std::error_code error;  // why a read failed
    // The first part of an unfinished line too long to be copied from batch to batch; it becomes
    // the delivered line itself, so its bytes are held once.
    String carry;
    // A read shorter than asked empties a pipe, not a terminal, which hands over at most what its
    // line discipline holds: a terminal is read until it has nothing more.
    bool short_read_empties = true;
  };
  // Drained: nothing more to read now (or the stream is closed); More: the batch is full.
  enum class ReadOutcome { Drained, More, Failed };

  void RunLoop();
  ReadOutcome ReadStream(Stream& stream, StreamBatch& batch);
  // Moves the unfinished line of a long line's bytes into the stream's carry.
  void SpillUnfinishedLine(Stream& stream, StreamBatch& batch);
  // Completes the carried line with the bytes of `span` and moves it into `owned`.
  static void CompleteCarriedLine(Stream& stream, StreamBatch& batch, LineSplitter::Span& span);
  // Adds each stream's unfinished line to `batch` as its last line.
  void AddUnfinishedLines(Batch& batch);
  void WriteInput();
  bool FillInputChunk();
  void DropInput();
  // Closes the worker's end of the input pipe; nothing more is written.
  void EndInput();
  bool HasPendingInput() const noexcept {
    return FInputOpen && (FChunkOffset < FChunk.size() || !FTaken.empty());
  }
  using Clock = std::chrono::steady_clock;
  // Starts the stops that requests and the time-out call for, and kills once a grace has passed.
  void ApplyStops();
  // Asks the child to stop and sets when the grace ends; kills at once without a grace.
  void BeginStop(StopCause cause);
  void KillNow();
  // How long the wait may last before a deadline (time-out, end of grace) needs the worker.
  std::chrono::milliseconds UntilNextDeadline() const;
  // Hands `batch` to the main thread (leaving it empty) once the previous one is delivered.
  void Deliver(Batch& batch);
  // Waits until the batch in flight is delivered; rethrows what a handler threw while delivering.
  void AwaitDelivery();
  void RethrowDeliveryError();
  void SyncOutput(const Batch& batch);  // main thread

  static inline std::atomic<std::size_t> FCount{0};

  // Main thread only; null once abandoned.
  TSpawnlink* FDirector;

  // The run's settings and resources, fixed when it starts.
  const String FSeparator;
  const LineSplitter::Rules FRules;  // FSeparator with the run's cutting rules
  const bool FResumableSearch;
  const std::size_t FInputLimit;
  const String FInputLineEnd;
  const std::chrono::milliseconds FGrace;
  const std::chrono::milliseconds FTimeout;  // 0: none
  const std::shared_ptr<os::Process> FProcess;
  const std::shared_ptr<os::Terminal> FTerminal;  // null: the child's input and output are pipes
  os::UniqueHandle FStdInWrite;

  os::WakeEvent FWake;
  std::atomic<unsigned> FStopRequests{0};  // RequestStop calls
  std::atomic<StopCause> FStopCause{StopCause::kNone};
  std::atomic<bool> FAbandoned{false};
  std::unique_ptr<TWorkerThread> FAbandonedThread;  // main thread only: see Abandon

  std::mutex FInputMutex;
  std::deque<String> FInputLines;            // queued by the main thread, taken by the worker
  std::atomic<std::size_t> FQueuedBytes{0};  // queued and not yet written or dropped
  // Set by the main thread after its last input of the run, read by the worker before it looks at
  // the queue: the queue it then finds empty holds nothing more.
  std::atomic<bool> FCloseRequested{false};
  bool FInputClosedByHost = false;  // main thread only: CloseInput has been called

  std::mutex FDeliveryMutex;
  std::condition_variable FDelivered;
  bool FDelivering = false;  // FInFlight belongs to the main thread while this is set
  std::exception_ptr FDeliveryError;
  Batch FInFlight;

  // Worker only.
  Stream FOut;
  Stream FErr;
  // Worker only: lines taken from the queue, the part of the front one already copied out, and
  // the chunk of input bytes being written.
  std::deque<String> FTaken;
  std::size_t FTakenOffset = 0;
  std::string FChunk;
  std::size_t FChunkOffset = 0;
  bool FInputOpen = true;  // the child still reads its input
  // Terminal mode: the last byte written ended a line (or nothing was written), and the
  // end-of-file character has been queued after the input.
  bool FInputAtLineStart = true;
  bool FEndOfFileQueued = false;
  // Worker only: the stop under way.
  unsigned FStopsSeen = 0;  // requests taken into account
  bool FStopping = false;   // asked to stop, to be killed at FKillAt
  bool FKilled = false;
  Clock::time_point FKillAt;
  Clock::time_point FTimeoutAt;  // meaningful when FTimeout > 0
};

}  // namespace spawnlink
