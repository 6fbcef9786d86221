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
    if (FStops.Apply()) {
      // The host learns of a time-out as of a Terminate of its own: OnTerminate, once per run.
      QueueOnMainThread([this] {
        if (FDirector != nullptr) FDirector->RunTimedOut();
      });
    }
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
  QueueOnMainThread([this] {
    std::exception_ptr error;
    try {
      SyncOutput(FInFlight);
    } catch (...) {
      error = std::current_exception();
    }
    // Long lines go at once rather than with the next batch.
    FInFlight.out.owned.clear();
    FInFlight.err.owned.clear();
    {
      std::lock_guard lock(FDeliveryMutex);
      FDeliveryError = error;
      FDelivering = false;
      FDelivered.notify_one();
    }
    if (error) FWake.Signal();  // a waiting worker learns of it now, not at its next batch
  });
}

void TProcessThread::RethrowDeliveryError() {
  std::lock_guard lock(FDeliveryMutex);
  if (FDeliveryError) std::rethrow_exception(std::exchange(FDeliveryError, nullptr));
}

void TProcessThread::AwaitDelivery() {
  std::unique_lock lock(FDeliveryMutex);
  FDelivered.wait(lock, [this] { return !FDelivering; });
  if (FDeliveryError) std::rethrow_exception(std::exchange(FDeliveryError, nullptr));
}

void TProcessThread::SyncOutput(const Batch& batch) {
  if (FDirector == nullptr) return;
  TSpawnlink::EventScope scope(*FDirector);
  String scratch;
  // Each sink and event may destroy the director; nothing more is delivered then.
  auto deliver = [&](const TOutputStream::Batch& part, TStrings* TSpawnlink::*sink,
                     TProcessGetText TSpawnlink::*event) {
    for (const LineSplitter::Span& span : part.lines) {
      const String& line = TOutputStream::LineOf(part, span, scratch);
      if (TStrings* lines = FDirector->*sink) {
        lines->Add(line);
        if (!scope.Alive()) return false;
      }
      if (const TProcessGetText& handler = FDirector->*event) {
        handler(FDirector->FdwProcessID, line);
        if (!scope.Alive()) return false;
      }
    }
    return true;
  };
  if (!deliver(batch.out, &TSpawnlink::FStdOutLines, &TSpawnlink::FOnGetStdOut)) return;
  deliver(batch.err, &TSpawnlink::FErrOutLines, &TSpawnlink::FOnGetErrOut);
}

}  // namespace spawnlink
