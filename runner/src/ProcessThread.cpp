#include "ProcessThread.h"

#include <system_error>
#include <utility>

#include <spawnlink/MainThread.h>
#include <spawnlink/Spawnlink.h>

#include "AnsiPos.h"
#include "ChildWait.h"
#include "Pipe.h"

namespace spawnlink {
namespace {

// After the child's end: what a grandchild that keeps writing may add before the run ends anyway.
constexpr std::size_t kDrainLimit = 64 * 1024 * 1024;
// The most one batch of a stream holds (see TOutputStream): what the drain counts per read.
constexpr std::size_t kBatchBytes = 1024 * 1024;
// How long the main thread delivers lines in one call before its loop gets its turn back.
constexpr std::chrono::milliseconds kDeliverySlice(10);

}  // namespace

TProcessThread::TProcessThread(TSpawnlink& Director, const TRunPlan& Plan,
                               std::shared_ptr<os::Process> Process,
                               std::shared_ptr<os::Terminal> Terminal, TChildPipes Pipes,
                               std::unique_ptr<TChildInput> Input)
    : FDirector(&Director),
      FSeparator(Plan.Separator),
      FRules{FSeparator, Plan.DropCR, Plan.Settings.MaxLineLength},
      FInputLineEnd(Plan.InputLineEnd),
      FProcess(std::move(Process)),
      FTerminal(std::move(Terminal)),
      FInput(std::move(Input)),
      FStops(*FProcess, Plan.Settings.TerminateGrace, Plan.Settings.Timeout),
      FOut(FRules, AnsiSearchResumable(FSeparator)),
      FErr(FRules, AnsiSearchResumable(FSeparator)) {
  FInput->SetLimit(Plan.Settings.InputQueueLimit);
  FInput->Attach(std::move(Pipes.StdInWrite), FTerminal.get(), FWake);
  FOut.Attach(std::move(Pipes.StdOutRead), FTerminal == nullptr);
  // Merged into standard output: nothing comes here.
  FErr.Attach(std::move(Pipes.ErrOutRead), true);
  ++FCount;
}

TProcessThread::~TProcessThread() {
  --FCount;
}

void TProcessThread::RequestStop() {
  FStops.Request();
  FWake.Signal();
  {
    std::lock_guard lock(FDeliveryMutex);
    FStopPending = true;
  }
  FDelivered.notify_one();
}

void TProcessThread::ApplyStops() {
  if (FStops.Apply()) {
    // The host learns of a time-out as of a Terminate of its own: OnTerminate, once per run.
    QueueOnMainThread([this] {
      if (FDirector != nullptr) FDirector->RunTimedOut();
    });
  }
}

void TProcessThread::Abandon(std::unique_ptr<TWorkerThread> Thread) {
  FDirector = nullptr;
  FAbandonedThread = std::move(Thread);
  FAbandoned = true;
  FProcess->Kill(0);
  RequestStop();
}

void TProcessThread::Run() {
  std::exception_ptr failure;
  try {
    RunLoop();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Whatever failed, the run ends with its child.
    FProcess->Kill(0);
    FProcess->Wait(std::chrono::milliseconds(-1));
  }
  {
    // The batch in flight is the main thread's until it is delivered.
    std::unique_lock lock(FDeliveryMutex);
    FDelivered.wait(lock, [this] { return !FDelivering; });
  }
  // The end of the run, queued after every delivery; nothing here touches this object after it,
  // nor the failure, which goes with the call, so the worker may be released as soon as the call
  // runs. Its thread, if it holds it, is joined then: that thread has nothing more to do than to
  // return from this job.
  QueueOnMainThread([this, failure = std::move(failure)] {
    if (FDirector != nullptr) {
      FDirector->ThreadTerminated(*this, failure);
    } else {
      const std::unique_ptr<TWorkerThread> thread = std::move(FAbandonedThread);
      delete this;
    }
  });
}

void TProcessThread::RunLoop() {
  os::BlockBrokenPipeSignalInThisThread();
  os::Process& process = *FProcess;
  Batch batch;
  // What the last wait reported; whenever output is known to be waiting, everything is looked
  // at. The first cycle writes the input queued before the start and waits: a child that has
  // just started has written nothing yet, and the wait tells when it has.
  const os::ChildActivity kEverything{true, true, true, true, true, false, {}};
  os::ChildActivity activity;
  using ReadOutcome = TOutputStream::ReadOutcome;
  // Reads one batch from each stream that has output and delivers it; throws when a read failed.
  auto read_both = [&](bool& more) {
    const ReadOutcome o = activity.output ? FOut.Read(batch.out) : ReadOutcome::Drained;
    const ReadOutcome e = activity.error ? FErr.Read(batch.err) : ReadOutcome::Drained;
    if (o == ReadOutcome::Failed) throw std::system_error(FOut.Error(), "reading standard output");
    if (e == ReadOutcome::Failed) throw std::system_error(FErr.Error(), "reading standard error");
    Deliver(batch);
    more = o == ReadOutcome::More || e == ReadOutcome::More;
  };
  bool more = false;
  for (;;) {
    if (FAbandoned) {
      process.Kill(0);
      return;  // nobody takes the output any more
    }
    // Whether the child had ended is noted before reading, so that everything it wrote before
    // its end is read in this cycle or in the drain below.
    const bool ended = activity.ended && process.HasEnded();
    // A pseudo-console ends its output only once it is closed.
    if (ended && FTerminal) FTerminal->ChildEnded();
    // Once it has ended, every stream is read: the wait may have looked at a pipe just before
    // the child's last write.
    if (ended) activity = kEverything;
    if (activity.woken) FWake.Clear();  // a wake after this point is seen by the wait below
    RethrowDeliveryError();
    FInput->Write();
    // A stop takes effect before more output is read, so that a flooding child stops at once;
    // what it had written by then is still delivered.
    ApplyStops();
    read_both(more);
    if (ended) break;
    if (more) {  // no need to wait: output is already there
      activity = kEverything;
      continue;
    }

    os::ChildWatch watch;
    watch.output = FOut.Open() ? FOut.Handle() : os::kInvalidHandle;
    watch.error = FErr.Open() ? FErr.Handle() : os::kInvalidHandle;
    watch.input = FInput->WatchHandle();
    watch.process = &process;
    watch.wake = &FWake;
    watch.timeout = FStops.UntilNextDeadline();
    activity = os::WaitForChildActivity(watch);
    if (activity.failure) throw std::system_error(activity.failure, "waiting for the child");
  }

  // The child has ended: read what it left in the pipes, up to what a grandchild holding them
  // open could add meanwhile (it does not keep the run going), then hand over the unfinished
  // last lines.
  std::size_t drained = 0;
  while (more && drained < kDrainLimit && !FAbandoned) {
    drained += kBatchBytes;
    read_both(more);
  }
  FOut.Finish(batch.out);
  FErr.Finish(batch.err);
  Deliver(batch);
  AwaitDelivery();  // every line is delivered before the run ends
}

void TProcessThread::Deliver(Batch& batch) {
  if (batch.empty()) return;
  AwaitDelivery();
  std::swap(FInFlight, batch);  // the delivered batch's storage is reused for the next one
  // The unfinished lines go on in the next batch.
  FOut.Continue(FInFlight.out, batch.out);
  FErr.Continue(FInFlight.err, batch.err);
  {
    std::lock_guard lock(FDeliveryMutex);
    FDelivering = true;
  }
  QueueOnMainThread([this] { DeliverSlice(); });
}

void TProcessThread::DeliverSlice() {
  std::exception_ptr error;
  bool done = true;
  try {
    done = SyncOutput(FInFlight, FNextLine, std::chrono::steady_clock::now() + kDeliverySlice);
  } catch (...) {
    error = std::current_exception();
  }
  if (!done && !error) {
    QueueOnMainThread([this] { DeliverSlice(); });
    return;
  }
  FNextLine = 0;
  // Long lines go at once rather than with the next batch.
  FInFlight.out.owned.clear();
  FInFlight.err.owned.clear();
  {
    std::lock_guard lock(FDeliveryMutex);
    FDeliveryError = error;
    FDelivering = false;
  }
  FDelivered.notify_one();
  if (error) FWake.Signal();  // a waiting worker learns of it now, not at its next batch
}

void TProcessThread::RethrowDeliveryError() {
  std::lock_guard lock(FDeliveryMutex);
  if (FDeliveryError) std::rethrow_exception(std::exchange(FDeliveryError, nullptr));
}

void TProcessThread::AwaitDelivery() {
  std::unique_lock lock(FDeliveryMutex);
  const auto settled = [this] { return !FDelivering || FStopPending; };
  while (FDelivering) {
    const std::chrono::milliseconds deadline = FStops.UntilNextDeadline();
    if (deadline.count() < 0) {
      FDelivered.wait(lock, settled);
    } else {
      FDelivered.wait_for(lock, deadline, settled);
    }
    if (!FDelivering) break;
    // A stop requested, or a deadline reached, while the main thread is busy: it acts now.
    FStopPending = false;
    lock.unlock();
    ApplyStops();
    lock.lock();
  }
  if (FDeliveryError) std::rethrow_exception(std::exchange(FDeliveryError, nullptr));
}

bool TProcessThread::SyncOutput(const Batch& batch, std::size_t& next,
                                std::chrono::steady_clock::time_point until) {
  if (FDirector == nullptr) return true;
  TSpawnlink::EventScope scope(*FDirector);
  String scratch;
  const std::size_t out_lines = batch.out.lines.size();
  const std::size_t total = out_lines + batch.err.lines.size();
  // Each sink and event may destroy the director; nothing more is delivered then.
  for (; next < total; ++next) {
    const bool out = next < out_lines;
    const TOutputStream::Batch& part = out ? batch.out : batch.err;
    const String& line =
        TOutputStream::LineOf(part, part.lines[out ? next : next - out_lines], scratch);
    if (TStrings* lines = out ? FDirector->FStdOutLines : FDirector->FErrOutLines) {
      lines->Add(line);
      if (!scope.Alive()) return true;
    }
    if (const TProcessGetText& handler = out ? FDirector->FOnGetStdOut : FDirector->FOnGetErrOut) {
      handler(FDirector->FdwProcessID, line);
      if (!scope.Alive()) return true;
    }
    // The clock is read every few lines: a slice ends a little after its time, never long after.
    if ((next & 3) == 3 && std::chrono::steady_clock::now() >= until) {
      ++next;
      return next == total;
    }
  }
  return true;
}

}  // namespace spawnlink
