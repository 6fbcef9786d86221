#include "ProcessThread.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <tuple>
#include <utility>

#include <spawnlink/MainThread.h>
#include <spawnlink/Spawnlink.h>

#include "AnsiPos.h"
#include "ChildWait.h"
#include "Pipe.h"

namespace spawnlink {
namespace {

// Reads this large take what a flooding child has put in its (1 MiB) pipe in a few calls, and
// keep the pipe's lock taken and released less often while the child writes.
constexpr std::size_t kReadSize = 256 * 1024;
// One batch holds at most this much of one stream, so that a flooding child never keeps the main
// thread busy for long in one call, and the other stream gets its turn.
constexpr std::size_t kBatchBytes = 1024 * 1024;
constexpr std::size_t kBatchLines = 16 * 1024;
// An unfinished line this long leaves the batches for the stream's carry, so that it is not
// copied again with every batch and its bytes are held once.
constexpr std::size_t kSpillAt = 1024 * 1024;
// After the child's end: what a grandchild that keeps writing may add before the run ends anyway.
constexpr std::size_t kDrainLimit = 64 * 1024 * 1024;
// Input is written from a chunk of at most this many bytes, copied from the queued lines.
constexpr std::size_t kInputChunk = 64 * 1024;

// A grace or time-out as the worker uses it: not negative, and short enough (a century) that a
// deadline computed from it cannot overflow the clock.
std::chrono::milliseconds Bounded(std::chrono::milliseconds value) {
  constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365 * 100);
  return std::clamp(value, std::chrono::milliseconds(0), kLongest);
}

std::size_t SizeOf(const std::deque<String>& lines) {
  std::size_t bytes = 0;
  for (const String& line : lines) bytes += line.size();
  return bytes;
}

}  // namespace

TProcessThread::TProcessThread(TSpawnlink& Director, const TRunPlan& Plan,
                               std::shared_ptr<os::Process> Process,
                               std::shared_ptr<os::Terminal> Terminal, TChildPipes Pipes,
                               std::deque<String> StartInput, bool StartInputClosed)
    : FDirector(&Director),
      FSeparator(Plan.Separator),
      FRules{FSeparator, Plan.DropCR, Plan.Settings.MaxLineLength},
      FResumableSearch(AnsiSearchResumable(Plan.Separator)),
      FInputLimit(Plan.Settings.InputQueueLimit),
      FInputLineEnd(Plan.InputLineEnd),
      FGrace(Bounded(Plan.Settings.TerminateGrace)),
      FTimeout(Bounded(Plan.Settings.Timeout)),
      FProcess(std::move(Process)),
      FTerminal(std::move(Terminal)),
      FStdInWrite(std::move(Pipes.StdInWrite)),
      FInputLines(std::move(StartInput)),
      FCloseRequested(StartInputClosed),
      FInputClosedByHost(StartInputClosed) {
  FOut.handle = std::move(Pipes.StdOutRead);
  FErr.handle = std::move(Pipes.ErrOutRead);
  FErr.open = FErr.handle.valid();  // merged into standard output: nothing comes here
  FOut.short_read_empties = FTerminal == nullptr;
  FTimeoutAt = Clock::now() + FTimeout;
  FQueuedBytes = SizeOf(FInputLines);
  ++FCount;
}

TProcessThread::~TProcessThread() {
  --FCount;
}

bool TProcessThread::AddInput(const String& Text, bool AppendLineEnd) {
  if (FInputClosedByHost) return false;
  const std::size_t bytes = Text.size() + (AppendLineEnd ? FInputLineEnd.size() : 0);
  const std::size_t queued = FQueuedBytes.load();
  if (bytes > FInputLimit || queued > FInputLimit - bytes) return false;
  if (bytes == 0) return true;
  String entry;
  entry.reserve(bytes);
  entry += Text;
  if (AppendLineEnd) entry += FInputLineEnd;
  FQueuedBytes += bytes;
  {
    std::lock_guard lock(FInputMutex);
    FInputLines.push_back(std::move(entry));
  }
  FWake.Signal();
  return true;
}

bool TProcessThread::CloseInput() {
  if (FInputClosedByHost) return false;
  FInputClosedByHost = true;
  FCloseRequested = true;
  FWake.Signal();
  return true;
}

void TProcessThread::RequestStop() {
  ++FStopRequests;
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
  // Reads one batch from each stream that has output and delivers it; throws when a read failed.
  auto read_both = [&](bool& more) {
    const ReadOutcome o = activity.output ? ReadStream(FOut, batch.out) : ReadOutcome::Drained;
    const ReadOutcome e = activity.error ? ReadStream(FErr, batch.err) : ReadOutcome::Drained;
    if (o == ReadOutcome::Failed) throw std::system_error(FOut.error, "reading standard output");
    if (e == ReadOutcome::Failed) throw std::system_error(FErr.error, "reading standard error");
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
    WriteInput();
    // A stop takes effect before more output is read, so that a flooding child stops at once;
    // what it had written by then is still delivered.
    if (!FKilled) ApplyStops();
    read_both(more);
    if (ended) break;
    if (more) {  // no need to wait: output is already there
      activity = kEverything;
      continue;
    }

    os::ChildWatch watch;
    watch.output = FOut.open ? FOut.handle.get() : os::kInvalidHandle;
    watch.error = FErr.open ? FErr.handle.get() : os::kInvalidHandle;
    // Input is watched while some is queued, and while a close waits for a write in flight.
    const bool closing = FInputOpen && FStdInWrite.valid() && FCloseRequested.load();
    watch.input = HasPendingInput() || closing ? FStdInWrite.get() : os::kInvalidHandle;
    watch.process = &process;
    watch.wake = &FWake;
    watch.timeout = UntilNextDeadline();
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
  AddUnfinishedLines(batch);
  Deliver(batch);
  AwaitDelivery();  // every line is delivered before the run ends
}

void TProcessThread::ApplyStops() {
  const unsigned requests = FStopRequests.load();
  if (requests != FStopsSeen) {
    // A request while a stop is under way (or two at once) does not wait for the grace.
    const bool again = FStopping || requests - FStopsSeen > 1;
    FStopsSeen = requests;
    BeginStop(StopCause::kRequested);
    if (again) KillNow();
    return;
  }
  const Clock::time_point now = Clock::now();
  if (FStopping) {
    if (now >= FKillAt) KillNow();
    return;
  }
  if (FTimeout.count() > 0 && now >= FTimeoutAt) {
    BeginStop(StopCause::kTimedOut);
    // The host learns of it as of a Terminate of its own: OnTerminate, once per run.
    QueueOnMainThread([this] {
      if (FDirector != nullptr) FDirector->RunTimedOut();
    });
  }
}

void TProcessThread::BeginStop(StopCause cause) {
  StopCause none = StopCause::kNone;
  FStopCause.compare_exchange_strong(none, cause);  // the first cause is the one reported
  if (FStopping) return;
  if (FGrace.count() > 0 && FProcess->AskToStop(0)) {
    FStopping = true;
    FKillAt = Clock::now() + FGrace;
    return;
  }
  KillNow();
}

void TProcessThread::KillNow() {
  FProcess->Kill(0);
  FStopping = false;
  FKilled = true;
}

std::chrono::milliseconds TProcessThread::UntilNextDeadline() const {
  if (FKilled) return std::chrono::milliseconds(-1);
  Clock::time_point next = Clock::time_point::max();
  if (FStopping) {
    next = FKillAt;
  } else if (FTimeout.count() > 0 && FStopCause.load() == StopCause::kNone) {
    next = FTimeoutAt;
  }
  if (next == Clock::time_point::max()) return std::chrono::milliseconds(-1);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

TProcessThread::ReadOutcome TProcessThread::ReadStream(Stream& stream, StreamBatch& batch) {
  std::size_t taken = 0;  // also bounds a long line that has no separator yet
  while (stream.open) {
    if (taken >= kBatchBytes || batch.lines.size() >= kBatchLines) return ReadOutcome::More;
    const os::IoResult result =
        os::ReadSome(stream.handle.get(), batch.bytes.Space(kReadSize), kReadSize);
    switch (result.status) {
      case os::IoStatus::Ok: {
        taken += result.bytes;
        batch.bytes.Commit(result.bytes);
        const std::size_t first_new = batch.lines.size();
        stream.splitter.Cut(batch.bytes.view(), FRules, batch.lines);
        if (!stream.carry.empty() && batch.lines.size() > first_new) {
          CompleteCarriedLine(stream, batch, batch.lines[first_new]);
        }
        if (FResumableSearch && batch.bytes.size() - stream.splitter.LineStart() >= kSpillAt) {
          SpillUnfinishedLine(stream, batch);
        }
        // A short read emptied the pipe: the next wait tells when there is more.
        if (result.bytes < kReadSize && stream.short_read_empties) return ReadOutcome::Drained;
        break;
      }
      case os::IoStatus::WouldBlock:
        return ReadOutcome::Drained;
      case os::IoStatus::End:
        stream.open = false;
        return ReadOutcome::Drained;
      case os::IoStatus::Failed:
        stream.open = false;
        stream.error = result.error;
        return ReadOutcome::Failed;
    }
  }
  return ReadOutcome::Drained;
}

void TProcessThread::SpillUnfinishedLine(Stream& stream, StreamBatch& batch) {
  // The last bytes stay, so that a separator that begins there is still found (and a CR that
  // goes with it is still seen); the search may resume anywhere, so where they are cut does not
  // matter.
  const std::size_t start = stream.splitter.LineStart();
  const std::size_t keep = FSeparator.size() - 1 + (FRules.drop_cr ? 1 : 0);
  const std::size_t moved = batch.bytes.size() - start - keep;
  stream.carry.append(batch.bytes.data() + start, moved);
  std::memmove(batch.bytes.data() + start, batch.bytes.data() + start + moved, keep);
  batch.bytes.Truncate(start + keep);
  stream.splitter.Rescan();
  stream.splitter.Carried(moved);
}

void TProcessThread::CompleteCarriedLine(Stream& stream, StreamBatch& batch,
                                         LineSplitter::Span& span) {
  String line = std::move(stream.carry);
  stream.carry = String();
  line.append(batch.bytes.data() + span.offset, span.length);
  batch.owned.push_back(std::move(line));
  span = LineSplitter::Span{batch.owned.size() - 1, kOwnedLine};
}

void TProcessThread::AddUnfinishedLines(Batch& batch) {
  for (auto [stream, part] : {std::pair{&FOut, &batch.out}, std::pair{&FErr, &batch.err}}) {
    // What only the end can tell: a separator inside a character cut off by the end, and a line
    // past the maximum length with too few bytes after it to tell whether a separator follows.
    const std::size_t first_new = part->lines.size();
    stream->splitter.Finish(part->bytes.view(), FRules, part->lines);
    if (!stream->carry.empty() && part->lines.size() > first_new) {
      CompleteCarriedLine(*stream, *part, part->lines[first_new]);
    }
    const std::size_t start = stream->splitter.LineStart();
    const std::size_t size = part->bytes.size();
    if (start == size && stream->carry.empty()) continue;
    part->lines.push_back(LineSplitter::Span{start, size - start});
    if (!stream->carry.empty()) CompleteCarriedLine(*stream, *part, part->lines.back());
  }
}

void TProcessThread::WriteInput() {
  // Read before the queue is looked at, so that a queue found empty afterwards holds everything
  // the host sent before it closed the input.
  const bool close_requested = FCloseRequested.load();
  if (FTaken.empty()) {
    std::lock_guard lock(FInputMutex);
    std::swap(FTaken, FInputLines);  // the lock is held for the swap only
  }
  if (!FInputOpen) {
    DropInput();
    if (close_requested) EndInput();
    return;
  }
  for (;;) {
    if (FChunkOffset == FChunk.size() && !FillInputChunk()) {
      // Everything queued is written: the child may now see the end of its input. A terminal
      // cannot be half-closed: it is told by its end-of-file character.
      if (close_requested && FTerminal && !FEndOfFileQueued) {
        FEndOfFileQueued = true;
        FChunk = FTerminal->EndOfInput(FInputAtLineStart);
        FChunkOffset = 0;
        FQueuedBytes += FChunk.size();
        continue;
      }
      // A write still on its way would be cut off by the close: the close waits for it.
      if (close_requested && !os::WriteInFlight(FStdInWrite.get())) EndInput();
      break;
    }
    const os::IoResult result = os::WriteSome(FStdInWrite.get(), FChunk.data() + FChunkOffset,
                                              FChunk.size() - FChunkOffset);
    if (result.status == os::IoStatus::Ok) {
      FChunkOffset += result.bytes;
      FQueuedBytes -= result.bytes;
      if (result.bytes > 0) {
        const char last = FChunk[FChunkOffset - 1];
        FInputAtLineStart = last == '\n' || last == '\r';
      }
      continue;
    }
    if (result.status != os::IoStatus::WouldBlock) {
      // The child no longer reads its input: what is queued now or later is dropped.
      FInputOpen = false;
      DropInput();
    }
    break;
  }
}

bool TProcessThread::FillInputChunk() {
  FChunk.clear();
  FChunkOffset = 0;
  while (FChunk.size() < kInputChunk) {
    if (FTaken.empty()) {
      std::lock_guard lock(FInputMutex);
      std::swap(FTaken, FInputLines);
      if (FTaken.empty()) break;
    }
    const String& line = FTaken.front();
    const std::size_t take = std::min(line.size() - FTakenOffset, kInputChunk - FChunk.size());
    FChunk.append(line, FTakenOffset, take);
    FTakenOffset += take;
    if (FTakenOffset == line.size()) {
      FTaken.pop_front();
      FTakenOffset = 0;
    }
  }
  return !FChunk.empty();
}

void TProcessThread::DropInput() {
  std::size_t dropped = FChunk.size() - FChunkOffset + SizeOf(FTaken) - FTakenOffset;
  FChunk.clear();
  FChunkOffset = 0;
  FTaken.clear();
  FTakenOffset = 0;
  {
    std::lock_guard lock(FInputMutex);
    std::swap(FTaken, FInputLines);
  }
  dropped += SizeOf(FTaken);
  FTaken.clear();
  FQueuedBytes -= dropped;
}

void TProcessThread::EndInput() {
  FStdInWrite.reset();
  FInputOpen = false;  // it leaves the wait, and whatever is left would be dropped
}

void TProcessThread::Deliver(Batch& batch) {
  if (batch.empty()) return;
  AwaitDelivery();
  std::swap(FInFlight, batch);  // the delivered batch's storage is reused for the next one
  // The unfinished lines go on in the next batch.
  for (auto [stream, from, to] : {std::tuple{&FOut, &FInFlight.out, &batch.out},
                                  std::tuple{&FErr, &FInFlight.err, &batch.err}}) {
    to->lines.clear();
    to->owned.clear();
    to->bytes.Assign(from->bytes.view().substr(stream->splitter.LineStart()));
    stream->splitter.Rebase();
  }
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
  auto deliver = [&](const StreamBatch& part, TStrings* TSpawnlink::*sink,
                     TProcessGetText TSpawnlink::*event) {
    for (const LineSplitter::Span& span : part.lines) {
      const String* line = &scratch;
      if (span.length == kOwnedLine) {
        line = &part.owned[span.offset];
      } else {
        scratch.assign(part.bytes.data() + span.offset, span.length);
      }
      if (TStrings* lines = FDirector->*sink) {
        lines->Add(*line);
        if (!scope.Alive()) return false;
      }
      if (const TProcessGetText& handler = FDirector->*event) {
        handler(FDirector->FdwProcessID, *line);
        if (!scope.Alive()) return false;
      }
    }
    return true;
  };
  if (!deliver(batch.out, &TSpawnlink::FStdOutLines, &TSpawnlink::FOnGetStdOut)) return;
  deliver(batch.err, &TSpawnlink::FErrOutLines, &TSpawnlink::FOnGetErrOut);
}

}  // namespace spawnlink
