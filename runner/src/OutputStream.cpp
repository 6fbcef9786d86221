#include "OutputStream.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Pipe.h"

namespace spawnlink {
namespace {

constexpr std::size_t kBatchLines = 16 * 1024;
// A read takes at most kMostRead; it goes straight into the batch's storage while at least
// kLeastRead of it is free.
constexpr std::size_t kMostRead = 256 * 1024;
constexpr std::size_t kLeastRead = 4 * 1024;
// An unfinished line this long leaves the batches for the stream's carry, so that it is not
// copied again with every batch and its bytes are held once.
constexpr std::size_t kSpillAt = 256 * 1024;

// Where a read lands when the batch has little room left: one buffer per thread that reads (an
// engine's thread), so that a run holds only the bytes its child wrote, not a read's worth of
// space for each of its streams.
char* SharedReadBuffer() {
  thread_local const std::unique_ptr<char[]> buffer =
      std::make_unique_for_overwrite<char[]>(kMostRead);
  return buffer.get();
}

}  // namespace

void TOutputStream::Attach(os::UniqueHandle Handle, bool ShortReadEmpties) {
  FHandle = std::move(Handle);
  FOpen = FHandle.valid();
  FShortReadEmpties = ShortReadEmpties;
}

TOutputStream::ReadOutcome TOutputStream::Read(Batch& Into, std::size_t Limit) {
  const std::size_t limit = std::min(Limit, kBatchBytes);
  std::size_t taken = 0;  // also bounds a long line that has no separator yet
  while (FOpen) {
    if (taken >= limit || Into.lines.size() >= kBatchLines) return ReadOutcome::More;
    std::size_t want = std::min(limit - taken, kMostRead);
    // A read fills the batch's free storage directly. Once that is (nearly) full, the batch is
    // full if it holds its share; else the read lands in the engine thread's read buffer, which
    // stays warm, and only its bytes are added to the batch, whose storage grows with them.
    const bool direct = Into.bytes.Free() >= kLeastRead;
    if (direct) {
      want = std::min(want, Into.bytes.Free());
    } else if (taken > 0 && Into.bytes.size() >= limit) {
      return ReadOutcome::More;
    }
    char* const target = direct ? Into.bytes.Space(want) : SharedReadBuffer();
    const os::IoResult result = os::ReadSome(FHandle.get(), target, want);
    if (!direct && result.status == os::IoStatus::Ok && result.bytes > 0) {
      std::memcpy(Into.bytes.Space(result.bytes), target, result.bytes);
    }
    switch (result.status) {
      case os::IoStatus::Ok: {
        taken += result.bytes;
        Into.bytes.Commit(result.bytes);
        const std::size_t first_new = Into.lines.size();
        FSplitter.Cut(Into.bytes.view(), FRules, Into.lines);
        if (Into.lines.size() > first_new) {
          FShownLength = kNothingShown;
          if (!FCarry.empty()) CompleteCarriedLine(Into, Into.lines[first_new]);
        }
        if (FResumable && Into.bytes.size() - FSplitter.LineStart() >= kSpillAt) {
          SpillUnfinishedLine(Into);
        }
        if (result.bytes > 0) Arrived(Into);
        // A short read emptied the pipe: the next wait tells when there is more.
        if (result.bytes < want && FShortReadEmpties) return ReadOutcome::Drained;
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

void TOutputStream::Arrived(Batch& batch) {
  // A text shown before is out of date: the line has grown or ended.
  batch.has_pending = false;
  batch.pending.clear();
  const bool unfinished = !FCarry.empty() || batch.bytes.size() > FSplitter.LineStart();
  const bool waits_at_cr = FSplitter.WaitsAtCR(batch.bytes.view(), FRules);
  // No timer (and no clock read) unless something waits.
  if (!unfinished || (FPendingDelay.count() == 0 && !waits_at_cr)) {
    FCRAt = FPendingAt = Clock::time_point::max();
    return;
  }
  const Clock::time_point now = Clock::now();
  FCRAt = waits_at_cr ? now + FLoneCRDelay : Clock::time_point::max();
  FPendingAt = FPendingDelay.count() > 0 ? now + FPendingDelay : Clock::time_point::max();
}

void TOutputStream::Expire(Clock::time_point Now, Batch& Into) {
  if (FCRAt <= Now) {
    FCRAt = Clock::time_point::max();
    const std::size_t first_new = Into.lines.size();
    FSplitter.EndAtCR(Into.bytes.view(), FRules, Into.lines);
    if (!FCarry.empty() && Into.lines.size() > first_new) {
      CompleteCarriedLine(Into, Into.lines[first_new]);
    }
    // The line has ended: nothing of it is shown any more.
    if (Into.lines.size() > first_new) {
      FShownLength = kNothingShown;
      FPendingAt = Clock::time_point::max();
      Into.has_pending = false;
      Into.pending.clear();
    }
  }
  if (FPendingAt <= Now) {
    FPendingAt = Clock::time_point::max();
    // The text so far, without a last CR that may still begin a CR LF, and without a last
    // character whose rest has not come yet.
    std::string_view rest = Into.bytes.view().substr(FSplitter.LineStart());
    if (FSplitter.WaitsAtCR(Into.bytes.view(), FRules)) rest.remove_suffix(1);
    Into.pending.assign(FCarry);
    Into.pending.append(rest);
    Into.pending.resize(LineSplitter::WholeCharacters(Into.pending));
    // The line only grows until it ends: a text as long as the one shown last is that text (its
    // new bytes were the first of a character that has still not come whole).
    if (Into.pending.empty() || Into.pending.size() == FShownLength) {
      Into.pending.clear();
    } else {
      Into.has_pending = true;
      FShownLength = Into.pending.size();
    }
  }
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
  span = LineSplitter::Span{batch.owned.size() - 1, kOwnedLine, span.end, span.in_place};
}

void TOutputStream::Finish(Batch& Into) {
  // The unfinished line is now the last line: nothing of it is shown any more.
  FCRAt = FPendingAt = Clock::time_point::max();
  Into.has_pending = false;
  Into.pending.clear();
  // What only the end can tell: a separator inside a character cut off by the end, a CR at the
  // end, and a line past the maximum length with too few bytes after it to tell whether a
  // separator follows.
  const std::size_t first_new = Into.lines.size();
  FSplitter.Finish(Into.bytes.view(), FRules, Into.lines);
  if (!FCarry.empty() && Into.lines.size() > first_new) {
    CompleteCarriedLine(Into, Into.lines[first_new]);
  }
  const std::size_t start = FSplitter.LineStart();
  const std::size_t size = Into.bytes.size();
  if (start == size && FCarry.empty()) return;
  Into.lines.push_back(
      LineSplitter::Span{start, size - start, LineSplitter::End::kLast, FSplitter.NextInPlace()});
  if (!FCarry.empty()) CompleteCarriedLine(Into, Into.lines.back());
}

void TOutputStream::Continue(const Batch& Delivered, Batch& Next) {
  Next.lines.clear();
  Next.owned.clear();
  Next.has_pending = false;
  Next.pending.clear();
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
