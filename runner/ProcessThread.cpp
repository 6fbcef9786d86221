#include "ProcessThread.h"

#include "ChildWait.h"
#include "Pipe.h"
#include "Spawnlink.h"

namespace spawnlink {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// How much one stream may read in one cycle before the other gets its turn.
constexpr std::size_t kCycleBudget = 1024 * 1024;
// After the child's end: what a grandchild that keeps writing may add before the run ends anyway.
constexpr std::size_t kDrainLimit = 64 * 1024 * 1024;
// Written bytes are dropped from the front of the pending input once this much has gone.
constexpr std::size_t kCompactInputAt = 1024 * 1024;

}  // namespace

void TProcessThread::Batch::clear() noexcept {
  out_bytes.clear();
  out_lines.clear();
  err_bytes.clear();
  err_lines.clear();
}

TProcessThread::TProcessThread(TSpawnlink& Director) : TThread(true), FDirector(Director) {
  SetPriority(Director.ThreadPriority());
  SetOnTerminate([this](TThread& Sender) { FDirector.ThreadTerminated(Sender); });
  FChunk.resize(kReadSize);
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
  Stream out{FDirector.FStdOutRead.get(), {}, true};
  Stream err{FDirector.FErrOutRead.get(), {}, true};
  Batch batch;
  try {
    for (;;) {
      // Whether the child had ended is noted before reading, so that everything it wrote before
      // its end is read in this cycle or in the drain below.
      const bool ended = process.HasEnded();
      FWake.Clear();  // a wake after this point is seen by the wait below
      WriteInput();
      if (ReadStream(out, batch.out_bytes, batch.out_lines, kCycleBudget) == ReadOutcome::Failed ||
          ReadStream(err, batch.err_bytes, batch.err_lines, kCycleBudget) == ReadOutcome::Failed) {
        Deliver(batch);
        process.Kill(0);
        return;
      }
      Deliver(batch);
      if (Terminated()) process.Kill(0);
      if (ended) break;

      os::ChildWatch watch;
      watch.output = out.open ? out.handle : os::kInvalidHandle;
      watch.error = err.open ? err.handle : os::kInvalidHandle;
      watch.input = HasPendingInput() ? FDirector.FStdInWrite.get() : os::kInvalidHandle;
      watch.process = &process;
      watch.wake = &FWake;
      os::WaitForChildActivity(watch);
    }

    // The child has ended: read what it left in the pipes (a grandchild holding them open does
    // not keep the run going), then hand over the unfinished last lines.
    ReadStream(out, batch.out_bytes, batch.out_lines, kDrainLimit);
    ReadStream(err, batch.err_bytes, batch.err_lines, kDrainLimit);
    for (auto [stream, bytes, lines] : {std::tuple{&out, &batch.out_bytes, &batch.out_lines},
                                        std::tuple{&err, &batch.err_bytes, &batch.err_lines}}) {
      const std::string_view rest = stream->splitter.Remainder();
      if (rest.empty()) continue;
      lines->push_back(LineSplitter::Span{bytes->size(), rest.size()});
      bytes->append(rest);
    }
    Deliver(batch);
  } catch (...) {
    // A handler threw inside a delivery: the run ends, and its child with it.
    process.Kill(0);
    throw;
  }
}

TProcessThread::ReadOutcome TProcessThread::ReadStream(Stream& stream, std::string& bytes,
                                                       std::vector<LineSplitter::Span>& lines,
                                                       std::size_t budget) {
  std::size_t taken = 0;
  while (stream.open && taken < budget) {
    const os::IoResult result = os::ReadSome(stream.handle, FChunk.data(), FChunk.size());
    switch (result.status) {
      case os::IoStatus::Ok:
        taken += result.bytes;
        stream.splitter.Feed(std::string_view(FChunk.data(), result.bytes), FDirector.FLineFeed,
                             bytes, lines);
        break;
      case os::IoStatus::WouldBlock:
        return ReadOutcome::Done;
      case os::IoStatus::End:
        stream.open = false;
        return ReadOutcome::Done;
      case os::IoStatus::Failed:
        stream.open = false;
        return ReadOutcome::Failed;
    }
  }
  return ReadOutcome::Done;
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

void TProcessThread::Deliver(Batch& batch) {
  if (batch.empty()) return;
  Synchronize([this, &batch] { SyncOutput(batch); });
  batch.clear();
}

void TProcessThread::SyncOutput(const Batch& batch) {
  String line;
  for (const LineSplitter::Span& span : batch.out_lines) {
    line.assign(batch.out_bytes, span.offset, span.length);
    if (FDirector.FStdOutLines) FDirector.FStdOutLines->Add(line);
    if (FDirector.FOnGetStdOut) FDirector.FOnGetStdOut(FDirector.FdwProcessID, line);
  }
  for (const LineSplitter::Span& span : batch.err_lines) {
    line.assign(batch.err_bytes, span.offset, span.length);
    if (FDirector.FErrOutLines) FDirector.FErrOutLines->Add(line);
    if (FDirector.FOnGetErrOut) FDirector.FOnGetErrOut(FDirector.FdwProcessID, line);
  }
}

}  // namespace spawnlink
