#include "OutputStream.h"

#include <cstring>
#include <memory>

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

// Where a read lands when the batch has no room for a whole read: one buffer per thread that
// reads (an engine's thread), so that a run holds only the bytes its child wrote, not a read's
// worth of space for each of its streams.
char* SharedReadBuffer() {
  thread_local const std::unique_ptr<char[]> buffer =
      std::make_unique_for_overwrite<char[]>(kReadSize);
  return buffer.get();
}

}  // namespace

void TOutputStream::Attach(os::UniqueHandle Handle, bool ShortReadEmpties) {
  FHandle = std::move(Handle);
  FOpen = FHandle.valid();
  FShortReadEmpties = ShortReadEmpties;
}

TOutputStream::ReadOutcome TOutputStream::Read(Batch& Into) {
  std::size_t taken = 0;  // also bounds a long line that has no separator yet
  while (FOpen) {
    if (taken >= kBatchBytes || Into.lines.size() >= kBatchLines) return ReadOutcome::More;
    // A batch that has grown (a flooding child) is read into directly; any other read lands in
    // the shared buffer and only its bytes are kept.
    const bool direct = Into.bytes.Free() >= kReadSize;
    char* const target = direct ? Into.bytes.Space(kReadSize) : SharedReadBuffer();
    const os::IoResult result = os::ReadSome(FHandle.get(), target, kReadSize);
    switch (result.status) {
      case os::IoStatus::Ok: {
        taken += result.bytes;
        if (!direct && result.bytes > 0) {
          std::memcpy(Into.bytes.Space(result.bytes), target, result.bytes);
        }
        Into.bytes.Commit(result.bytes);
        const std::size_t first_new = Into.lines.size();
        FSplitter.Cut(Into.bytes.view(), FRules, Into.lines);
        if (!FCarry.empty() && Into.lines.size() > first_new) {
          CompleteCarriedLine(Into, Into.lines[first_new]);
        }
        if (FResumable && Into.bytes.size() - FSplitter.LineStart() >= kSpillAt) {
          SpillUnfinishedLine(Into);
        }
        // A short read emptied the pipe: the next wait tells when there is more.
        if (result.bytes < kReadSize && FShortReadEmpties) return ReadOutcome::Drained;
        break;
      }
      case os::IoStatus::WouldBlock:
        return ReadOutcome::Drained;
      case os::IoStatus::End:
        FOpen = false;
        return ReadOutcome::Drained;
      case os::IoStatus::Failed:
        FOpen = false;
        FError = result.error;
        return ReadOutcome::Failed;
    }
  }
  return ReadOutcome::Drained;
}

void TOutputStream::SpillUnfinishedLine(Batch& batch) {
  // The last bytes stay, so that a separator that begins there is still found (and a CR that
  // goes with it is still seen); the search may resume anywhere, so where they are cut does not
  // matter.
  const std::size_t start = FSplitter.LineStart();
  const std::size_t keep = FRules.separator.size() - 1 + (FRules.drop_cr ? 1 : 0);
  const std::size_t moved = batch.bytes.size() - start - keep;
  FCarry.append(batch.bytes.data() + start, moved);
  std::memmove(batch.bytes.data() + start, batch.bytes.data() + start + moved, keep);
  batch.bytes.Truncate(start + keep);
  FSplitter.Rescan();
  FSplitter.Carried(moved);
}

void TOutputStream::CompleteCarriedLine(Batch& batch, LineSplitter::Span& span) {
  String line = std::move(FCarry);
  FCarry = String();
  line.append(batch.bytes.data() + span.offset, span.length);
  batch.owned.push_back(std::move(line));
  span = LineSplitter::Span{batch.owned.size() - 1, kOwnedLine};
}

void TOutputStream::Finish(Batch& Into) {
  // What only the end can tell: a separator inside a character cut off by the end, and a line
  // past the maximum length with too few bytes after it to tell whether a separator follows.
  const std::size_t first_new = Into.lines.size();
  FSplitter.Finish(Into.bytes.view(), FRules, Into.lines);
  if (!FCarry.empty() && Into.lines.size() > first_new) {
    CompleteCarriedLine(Into, Into.lines[first_new]);
  }
  const std::size_t start = FSplitter.LineStart();
  const std::size_t size = Into.bytes.size();
  if (start == size && FCarry.empty()) return;
  Into.lines.push_back(LineSplitter::Span{start, size - start});
  if (!FCarry.empty()) CompleteCarriedLine(Into, Into.lines.back());
}

void TOutputStream::Continue(const Batch& Delivered, Batch& Next) {
  Next.lines.clear();
  Next.owned.clear();
  Next.bytes.Assign(Delivered.bytes.view().substr(FSplitter.LineStart()));
  FSplitter.Rebase();
}

const String& TOutputStream::LineOf(const Batch& From, const LineSplitter::Span& Span,
                                    String& Scratch) {
  if (Span.length == kOwnedLine) return From.owned[Span.offset];
  Scratch.assign(From.bytes.data() + Span.offset, Span.length);
  return Scratch;
}

}  // namespace spawnlink
