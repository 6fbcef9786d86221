#include "ProcessThread.h"

#include "ChildWait.h"
#include "MainThread.h"
#include "Pipe.h"
#include "Spawnlink.h"

#include <tuple>
#include <utility>

namespace spawnlink {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// One batch holds at most this much of one stream, so that a flooding child never keeps the main
// thread busy for long in one call, and the other stream gets its turn.
constexpr std::size_t kBatchBytes = 1024 * 1024;
constexpr std::size_t kBatchLines = 16 * 1024;
// After the child's end: what a grandchild that keeps writing may add before the run ends anyway.
constexpr std::size_t kDrainLimit = 64 * 1024 * 1024;
// Written bytes are dropped from the front of the pending input once this much has gone.
constexpr std::size_t kCompactInputAt = 1024 * 1024;

}  // namespace

void TProcessThread::Batch::clear() noexcept {
  out_bytes.Clear();
  out_lines.clear();
  err_bytes.Clear();
  err_lines.clear();
}

TProcessThread::TProcessThread(TSpawnlink& Director) : TThread(true), FDirector(Director) {
  SetPriority(Director.ThreadPriority());
  SetOnTerminate([this](TThread& Sender) { FDirector.ThreadTerminated(Sender); });
  Resume();
}

TProcessThread::~TProcessThread() {
  // Execute uses this object's members: the thread must be gone before they are.
  WaitFor();
}

void TProcessThread::AddInput(const String& Line) {
  {
    std::lock_guard lock(FInputMutex);
    FInputLines.push_back(Line);
  }
  FWake.Signal();
}

void TProcessThread::TerminatedSet() {
  FWake.Signal();
}

void TProcessThread::Execute() {
  os::BlockBrokenPipeSignalInThisThread();
  os::Process& process = *FDirector.FhProcess;
  FOut.handle = FDirector.FStdOutRead.get();
  FErr.handle = FDirector.FErrOutRead.get();
  Stream& out = FOut;
  Stream& err = FErr;
  Batch batch;
  // What the last wait reported; at first, and whenever output is known to be waiting,
  // everything is looked at.
  constexpr os::ChildActivity kEverything{true, true, true, true, true};
  os::ChildActivity activity = kEverything;
  // Reads one batch from each stream that has output and delivers it. False when a read failed.
  auto read_both = [&](bool& more) {
    const ReadOutcome o =
        activity.output ? ReadStream(out, batch.out_bytes, batch.out_lines) : ReadOutcome::Drained;
    const ReadOutcome e =
        activity.error ? ReadStream(err, batch.err_bytes, batch.err_lines) : ReadOutcome::Drained;
    Deliver(batch);
    more = o == ReadOutcome::More || e == ReadOutcome::More;
    return o != ReadOutcome::Failed && e != ReadOutcome::Failed;
  };
  try {
    bool more = false;
    for (;;) {
      // Whether the child had ended is noted before reading, so that everything it wrote before
      // its end is read in this cycle or in the drain below.
      const bool ended = activity.ended && process.HasEnded();
      // Once it has ended, every stream is read: the wait may have looked at a pipe just before
      // the child's last write.
      if (ended) activity = kEverything;
      if (activity.woken) FWake.Clear();  // a wake after this point is seen by the wait below
      RethrowDeliveryError();
      WriteInput();
      // A stop takes effect before more output is read, so that a flooding child stops at once;
      // what it had written by then is still delivered.
      if (Terminated()) process.Kill(0);
      if (!read_both(more)) {
        process.Kill(0);
        AwaitDelivery();
        return;
      }
      if (ended) break;
      if (more) {  // no need to wait: output is already there
        activity = kEverything;
        continue;
      }

      os::ChildWatch watch;
      watch.output = out.open ? out.handle : os::kInvalidHandle;
      watch.error = err.open ? err.handle : os::kInvalidHandle;
      watch.input = HasPendingInput() ? FDirector.FStdInWrite.get() : os::kInvalidHandle;
      watch.process = &process;
      watch.wake = &FWake;
      activity = os::WaitForChildActivity(watch);
    }

    // The child has ended: read what it left in the pipes, up to what a grandchild holding them
    // open could add meanwhile (it does not keep the run going), then hand over the unfinished
    // last lines.
    std::size_t drained = 0;
    while (more && drained < kDrainLimit) {
      drained += kBatchBytes;
      if (!read_both(more)) break;
    }
    AddUnfinishedLines(batch);
    Deliver(batch);
    AwaitDelivery();  // every line is delivered before the run ends
  } catch (...) {
    // A handler threw inside a delivery: the run ends, and its child with it.
    process.Kill(0);
    std::unique_lock lock(FDeliveryMutex);
    FDelivered.wait(lock, [this] { return !FDelivering; });
    throw;
  }
}

TProcessThread::ReadOutcome TProcessThread::ReadStream(Stream& stream, ByteBuffer& bytes,
                                                       std::vector<LineSplitter::Span>& lines) {
  std::size_t taken = 0;  // also bounds a long line that has no separator yet
  while (stream.open) {
    if (taken >= kBatchBytes || lines.size() >= kBatchLines) return ReadOutcome::More;
    const os::IoResult result = os::ReadSome(stream.handle, bytes.Space(kReadSize), kReadSize);
    switch (result.status) {
      case os::IoStatus::Ok:
        taken += result.bytes;
        bytes.Commit(result.bytes);
        stream.splitter.Cut(bytes.view(), FDirector.FLineFeed, lines);
        // A short read emptied the pipe: the next wait tells when there is more.
        if (result.bytes < kReadSize) return ReadOutcome::Drained;
        break;
      case os::IoStatus::WouldBlock:
        return ReadOutcome::Drained;
      case os::IoStatus::End:
        stream.open = false;
        return ReadOutcome::Drained;
      case os::IoStatus::Failed:
        stream.open = false;
        return ReadOutcome::Failed;
    }
  }
  return ReadOutcome::Drained;
}

void TProcessThread::WriteInput() {
  {
    std::lock_guard lock(FInputMutex);
    if (FInputOpen) {
      for (const String& line : FInputLines) {
        FPendingInput += line;
        FPendingInput += "\r\n";
      }
    }
    FInputLines.clear();
  }
  while (HasPendingInput()) {
    const os::IoResult result =
        os::WriteSome(FDirector.FStdInWrite.get(), FPendingInput.data() + FPendingOffset,
                      FPendingInput.size() - FPendingOffset);
    if (result.status == os::IoStatus::Ok) {
      FPendingOffset += result.bytes;
      continue;
    }
    if (result.status != os::IoStatus::WouldBlock) {
      // The child no longer reads its input: what is queued now or later is dropped.
      FInputOpen = false;
      FPendingOffset = FPendingInput.size();
    }
    break;
  }
  if (!HasPendingInput()) {
    FPendingInput.clear();
    FPendingOffset = 0;
  } else if (FPendingOffset >= kCompactInputAt) {
    FPendingInput.erase(0, FPendingOffset);
    FPendingOffset = 0;
  }
}

void TProcessThread::AddUnfinishedLines(Batch& batch) {
  for (auto [stream, bytes, lines] : {std::tuple{&FOut, &batch.out_bytes, &batch.out_lines},
                                      std::tuple{&FErr, &batch.err_bytes, &batch.err_lines}}) {
    const std::size_t start = stream->splitter.LineStart();
    if (start < bytes->size()) lines->push_back(LineSplitter::Span{start, bytes->size() - start});
  }
}

void TProcessThread::Deliver(Batch& batch) {
  if (batch.empty()) return;
  AwaitDelivery();
  std::swap(FInFlight, batch);  // the delivered batch's storage is reused for the next one
  batch.clear();
  // The unfinished lines go on in the next batch.
  batch.out_bytes.Assign(FInFlight.out_bytes.view().substr(FOut.splitter.LineStart()));
  FOut.splitter.Rebase();
  batch.err_bytes.Assign(FInFlight.err_bytes.view().substr(FErr.splitter.LineStart()));
  FErr.splitter.Rebase();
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
  String line;
  for (const LineSplitter::Span& span : batch.out_lines) {
    line.assign(batch.out_bytes.data() + span.offset, span.length);
    if (FDirector.FStdOutLines) FDirector.FStdOutLines->Add(line);
    if (FDirector.FOnGetStdOut) FDirector.FOnGetStdOut(FDirector.FdwProcessID, line);
  }
  for (const LineSplitter::Span& span : batch.err_lines) {
    line.assign(batch.err_bytes.data() + span.offset, span.length);
    if (FDirector.FErrOutLines) FDirector.FErrOutLines->Add(line);
    if (FDirector.FOnGetErrOut) FDirector.FOnGetErrOut(FDirector.FdwProcessID, line);
  }
}

}  // namespace spawnlink
