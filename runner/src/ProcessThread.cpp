#include "ProcessThread.h"

#include <system_error>
#include <utility>

#include <spawnlink/MainThread.h>
#include <spawnlink/Spawnlink.h>

#include "AnsiPos.h"
#include "ChildWait.h"
#include "Pipe.h"
#include "SpawnlinkPrivate.h"

namespace spawnlink {
namespace {

// After the child's end: what a grandchild that keeps writing may add before the run ends anyway.
constexpr std::size_t kDrainLimit = 64 * 1024 * 1024;
// How long the main thread delivers lines in one call before its loop gets its turn back.
constexpr std::chrono::milliseconds kDeliverySlice(10);

}  // namespace

TProcessThread::TProcessThread(TSpawnlink& Director, const TRunPlan& Plan,
                               std::shared_ptr<os::Process> Process,
                               std::shared_ptr<os::Terminal> Terminal, TChildPipes Pipes,
                               std::unique_ptr<TChildInput> Input, std::shared_ptr<TEngine> Engine)
    : FDirector(&Director),
      FSeparator(Plan.Separator),
      FRules{FSeparator, Plan.DropCR, Plan.Settings.MaxLineLength, Plan.LoneCR,
             Plan.Settings.UncutOutput},
      FInputLineEnd(Plan.InputLineEnd),
      FProcess(std::move(Process)),
      FTerminal(std::move(Terminal)),
      FEngine(std::move(Engine)),
      FInput(std::move(Input)),
      FStops(*FProcess, Plan.Settings.TerminateGrace, Plan.Settings.Timeout),
      FOut(FRules, AnsiSearchResumable(FSeparator)),
      FErr(FRules, AnsiSearchResumable(FSeparator)) {
  FInput->SetLimit(Plan.Settings.InputQueueLimit);
  FInput->Attach(std::move(Pipes.StdInWrite), FTerminal.get(), [this] { Wake(); });
  FOut.Attach(std::move(Pipes.StdOutRead), FTerminal == nullptr);
  // Merged into standard output: nothing comes here.
  FErr.Attach(std::move(Pipes.ErrOutRead), true);
  FOut.SetDelays(Plan.Settings.LoneCRDelay, Plan.Settings.PendingLineDelay);
  FErr.SetDelays(Plan.Settings.LoneCRDelay, Plan.Settings.PendingLineDelay);
  // Both batches of each open stream start in storage the engine kept from earlier runs, made
  // here (on the main thread) when it has none.
  for (TOutputStream::Batch* batch : {&FBatch.out, &FInFlight.out, &FBatch.err, &FInFlight.err}) {
    if (batch == &FBatch.err || batch == &FInFlight.err) {
      if (!FErr.Open()) continue;
    }
    std::unique_ptr<char[]> block = FEngine->TakeBlock();
    if (!block) block = std::make_unique_for_overwrite<char[]>(TEngine::kBlock);
    batch->bytes.Adopt(std::move(block), TEngine::kBlock);
  }
  ++FCount;
}

TProcessThread::~TProcessThread() {
  // Storage that grew past its first block goes; the rest is kept for the next runs.
  for (TOutputStream::Batch* batch : {&FBatch.out, &FInFlight.out, &FBatch.err, &FInFlight.err}) {
    std::size_t capacity = 0;
    std::unique_ptr<char[]> storage = batch->bytes.Release(capacity);
    if (capacity == TEngine::kBlock) FEngine->GiveBlock(std::move(storage));
  }
  --FCount;
}

void TProcessThread::RequestStop() {
  FStops.Request();
  Wake();
}

void TProcessThread::KillNow(TStopSchedule::Cause Cause) {
  FStops.Note(Cause);
  FProcess->Kill(0);
}

void TProcessThread::Wake() noexcept {
  FEngine->Wake(*this);
}

void TProcessThread::ApplyStops() {
  if (FStops.Apply(TStopSchedule::Clock::now())) {
    // The host learns of a time-out as of a Terminate of its own: OnTerminate, once per run.
    QueueOnMainThread([this] {
      if (FDirector != nullptr) FDirector->d->RunTimedOut();
    });
  }
}

void TProcessThread::Abandon() {
  FDirector = nullptr;
  FAbandoned = true;
  FProcess->Kill(0);
  RequestStop();
}

os::ChildWatch TProcessThread::Watch() const {
  os::ChildWatch watch;
  if (FPhase == Phase::kRunning) {
    // A batch that waits for the main thread holds the reading back: the child waits meanwhile,
    // its pipe full, and the end of the delivery wakes the run.
    const bool room = FBatch.empty();
    watch.output = room && FOut.Open() ? FOut.Handle() : os::kInvalidHandle;
    watch.error = room && FErr.Open() ? FErr.Handle() : os::kInvalidHandle;
    watch.input = FInput->WatchHandle();
    watch.process = FSeen.ended ? nullptr : FProcess.get();
    watch.timeout = FStops.UntilNextDeadline(TStopSchedule::Clock::now());
    // The output's timers (a last CR, an unfinished line shown) count only while it is read.
    const TOutputStream::Clock::time_point next = std::min(FOut.Deadline(), FErr.Deadline());
    if (room && next != TOutputStream::Clock::time_point::max()) {
      const auto left =
          std::max(std::chrono::ceil<std::chrono::milliseconds>(next - TOutputStream::Clock::now()),
                   std::chrono::milliseconds(0));
      if (watch.timeout.count() < 0 || left < watch.timeout) watch.timeout = left;
    }
  } else if (FPhase == Phase::kFailing) {
    watch.process = FProcess.get();
  }
  return watch;
}

bool TProcessThread::Cycle(const os::ChildActivity& Activity) {
  FReady = false;
  if (FAbandoned && FPhase != Phase::kEnding) {
    // Nobody takes the output any more.
    FProcess->Kill(0);
    FPhase = Phase::kEnding;
  }
  if (FPhase == Phase::kFailing) {
    // Whatever failed, the run ends with its child.
    if (!FProcess->HasEnded()) return true;
    FPhase = Phase::kEnding;
  }
  // What a handler threw while delivering fails the run, also after the child's end.
  if (FPhase != Phase::kFailing && FPhase != Phase::kEnding) RethrowDeliveryError();
  if (FPhase == Phase::kRunning) Running(Activity);
  if (FPhase == Phase::kDraining) Draining();
  if (FPhase == Phase::kLastLines) {
    if (!HandOver()) return true;
    FPhase = Phase::kEnding;
  }
  if (FPhase == Phase::kEnding) {
    // The batch in flight is the main thread's until it is delivered.
    if (Delivering()) return true;
    if (!FAbandoned) TakeDeliveryError();
    return false;
  }
  return true;
}

void TProcessThread::Fail(std::exception_ptr Failure) {
  if (!FFailure) FFailure = std::move(Failure);
  FProcess->Kill(0);
  FPhase = Phase::kFailing;
}

void TProcessThread::Running(const os::ChildActivity& activity) {
  // What the waits reported stays known until it is dealt with: output waiting is read once the
  // batch before it has gone to the main thread.
  FSeen.output = FSeen.output || activity.output;
  FSeen.error = FSeen.error || activity.error;
  FSeen.ended = FSeen.ended || activity.ended;
  // Whether the child had ended is noted before reading, so that everything it wrote before its
  // end is read in this cycle or in the drain.
  const bool ended = FSeen.ended && FProcess->HasEnded();
  if (!ended) FSeen.ended = false;
  // A pseudo-console ends its output only once it is closed.
  if (ended && FTerminal && !FChildEndNoted) FTerminal->ChildEnded();
  FChildEndNoted = FChildEndNoted || ended;
  // Once it has ended, every stream is read: a wait may have looked at a pipe just before the
  // child's last write.
  if (ended) FSeen.output = FSeen.error = true;
  FInput->Write();
  // A stop takes effect before more output is read, so that a flooding child stops at once;
  // what it had written by then is still delivered. A child whose end has been seen is not
  // stopped any more: its time-out does not come.
  if (!ended) ApplyStops();
  if (!HandOver()) return;
  // A timer of a stream that ran out: what came meanwhile (unreported while the reading was held
  // back) is read first, and decides.
  const TOutputStream::Clock::time_point now = TOutputStream::Clock::now();
  const bool out_due = FOut.Deadline() <= now;
  const bool err_due = FErr.Deadline() <= now;
  FSeen.output = FSeen.output || out_due;
  FSeen.error = FSeen.error || err_due;
  const bool more = ReadBoth();
  if (out_due && !FSeen.output) FOut.Expire(now, FBatch.out);
  if (err_due && !FSeen.error) FErr.Expire(now, FBatch.err);
  HandOver();
  if (ended) {
    FPhase = Phase::kDraining;
    FDrainMore = more;
    return;
  }
  FReady = more;
}

void TProcessThread::Draining() {
  // The child has ended: read what it left in the pipes, up to what a grandchild holding them
  // open could add meanwhile (it does not keep the run going), then the unfinished last lines.
  while (FDrainMore && FDrained < kDrainLimit && !FAbandoned) {
    if (!HandOver()) return;
    FDrained += FEngine->ReadShare();
    FSeen.output = FSeen.error = true;
    FDrainMore = ReadBoth();
  }
  FOut.Finish(FBatch.out);
  FErr.Finish(FBatch.err);
  FPhase = Phase::kLastLines;
}

bool TProcessThread::ReadBoth() {
  using ReadOutcome = TOutputStream::ReadOutcome;
  const std::size_t share = FEngine->ReadShare();
  const ReadOutcome o = FSeen.output ? FOut.Read(FBatch.out, share) : ReadOutcome::Drained;
  const ReadOutcome e = FSeen.error ? FErr.Read(FBatch.err, share) : ReadOutcome::Drained;
  if (o == ReadOutcome::Failed) throw std::system_error(FOut.Error(), "reading standard output");
  if (e == ReadOutcome::Failed) throw std::system_error(FErr.Error(), "reading standard error");
  // A stream that was emptied waits for the next report; a full batch means more is there.
  FSeen.output = o == ReadOutcome::More;
  FSeen.error = e == ReadOutcome::More;
  return FSeen.output || FSeen.error;
}

void TProcessThread::QueueEnd() {
  // The end of the run, queued after every delivery; nothing here touches this object after it,
  // nor the failure, which goes with the call, so the run may be released as soon as the call
  // runs. Its thread, if it holds it, is joined then: that thread has nothing more to do than to
  // return from this job.
  QueueOnMainThread([this, failure = std::move(FFailure)] {
    if (FDirector != nullptr) {
      FDirector->ThreadTerminated(*this, failure);
    } else {
      delete this;
    }
  });
}

bool TProcessThread::Delivering() {
  std::lock_guard lock(FDeliveryMutex);
  // A run that finds the delivery still under way waits for its end: the end wakes it.
  if (FDelivering) FAwaitsDelivery = true;
  return FDelivering;
}

bool TProcessThread::HandOver() {
  if (FBatch.empty()) return true;
  if (Delivering()) return false;
  std::swap(FInFlight, FBatch);  // the delivered batch's storage is reused for the next one
  // The unfinished lines go on in the next batch.
  FOut.Continue(FInFlight.out, FBatch.out);
  FErr.Continue(FInFlight.err, FBatch.err);
  {
    std::lock_guard lock(FDeliveryMutex);
    FDelivering = true;
  }
  QueueOnMainThread([this] { DeliverSlice(); });
  return true;
}

void TProcessThread::TakeDeliveryError() {
  std::lock_guard lock(FDeliveryMutex);
  if (FDeliveryError && !FFailure) FFailure = std::exchange(FDeliveryError, nullptr);
}

void TProcessThread::RethrowDeliveryError() {
  std::lock_guard lock(FDeliveryMutex);
  if (FDeliveryError) std::rethrow_exception(std::exchange(FDeliveryError, nullptr));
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
  bool wake;
  {
    std::lock_guard lock(FDeliveryMutex);
    FDeliveryError = error;
    FDelivering = false;
    wake = std::exchange(FAwaitsDelivery, false) || error;
  }
  // A run held back by this delivery reads again now, and one learns at once of what a handler
  // threw; any other run is not woken for nothing.
  if (wake) Wake();
}

TLineEnd TProcessThread::LineEndOf(LineSplitter::End End) const noexcept {
  switch (End) {
    case LineSplitter::End::kSeparator:
      return FSeparator == "\n"     ? TLineEnd::leLF
             : FSeparator == "\r\n" ? TLineEnd::leCRLF
             : FSeparator == "\r"   ? TLineEnd::leCR
                                    : TLineEnd::leSeparator;
    case LineSplitter::End::kCRSeparator:
      return FSeparator == "\n" ? TLineEnd::leCRLF : TLineEnd::leSeparator;
    case LineSplitter::End::kLoneCR:
      return TLineEnd::leCR;
    case LineSplitter::End::kMaxLength:
      return TLineEnd::leMaxLength;
    case LineSplitter::End::kPiece:
      return TLineEnd::leNone;
    case LineSplitter::End::kLast:
      break;
  }
  return TLineEnd::leEnd;
}

bool TProcessThread::SyncOutput(const Batch& batch, std::size_t& next,
                                std::chrono::steady_clock::time_point until) {
  if (FDirector == nullptr) return true;
  TSpawnlinkPrivate& link = *FDirector->d;
  TSpawnlinkPrivate::EventScope scope(link);
  String scratch;
  std::size_t stride = 4;
  std::size_t since_check = 0;
  const std::size_t out_lines = batch.out.lines.size();
  const std::size_t lines = out_lines + batch.err.lines.size();
  const std::size_t total = lines + 2;  // then the unfinished lines shown, one per stream
  // Each sink and event may destroy the director; nothing more is delivered then.
  for (; next < total; ++next) {
    if (next >= lines) {
      const bool out = next == lines;
      const TOutputStream::Batch& part = out ? batch.out : batch.err;
      const TProcessGetText& shown = out ? link.OnGetPendingStdOut : link.OnGetPendingErrOut;
      if (part.has_pending && shown) {
        shown(link.ProcessId, part.pending);
        if (!scope.Alive()) return true;
      }
      continue;
    }
    const bool out = next < out_lines;
    const TOutputStream::Batch& part = out ? batch.out : batch.err;
    const LineSplitter::Span& span = part.lines[out ? next : next - out_lines];
    const String& line = TOutputStream::LineOf(part, span, scratch);
    // Told for the line's sink and event only; a handler that runs the main thread's queue
    // meanwhile finds it as it was outside.
    const TLineEnd saved = link.CurrentLineEnd;
    const bool saved_in_place = link.CurrentLineInPlace;
    link.CurrentLineEnd = LineEndOf(span.end);
    link.CurrentLineInPlace = span.in_place;
    try {
      if (TStrings* sink = out ? link.StdOutLines : link.ErrOutLines) {
        sink->Add(line);
        if (!scope.Alive()) return true;
      }
      if (const TProcessGetText& handler = out ? link.OnGetStdOut : link.OnGetErrOut) {
        handler(link.ProcessId, line);
        if (!scope.Alive()) return true;
      }
    } catch (...) {
      if (scope.Alive()) {
        link.CurrentLineEnd = saved;
        link.CurrentLineInPlace = saved_in_place;
      }
      throw;
    }
    link.CurrentLineEnd = saved;
    link.CurrentLineInPlace = saved_in_place;
    // The clock is read every few lines, fewer the faster the handlers are (while a check finds
    // less than an eighth of the slice gone, the stride doubles): a slice ends a little after its
    // time, never long after, and fast handlers pay almost nothing for it.
    if (++since_check == stride) {
      since_check = 0;
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) {
        ++next;
        return next == total;
      }
      if (stride < 256 && until - now > kDeliverySlice * 7 / 8) stride *= 2;
    }
  }
  return true;
}

}  // namespace spawnlink
