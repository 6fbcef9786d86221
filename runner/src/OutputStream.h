#pragma once
// TOutputStream: one of a run's output streams (standard output or standard error) as the engine's
// thread reads it: the pipe (or terminal) read in large pieces, the bytes cut into lines by the
// run's rules and gathered into batches for the main thread, lines bounded by the run's maximum
// length, and an unfinished line too long to copy from batch to batch carried aside so that its
// bytes are held once.
#include <chrono>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <vector>

#include <spawnlink/String.h>

#include "ByteBuffer.h"
#include "LineSplitter.h"
#include "UniqueHandle.h"

namespace spawnlink {

class TOutputStream {
 public:
  // The lines of one stream in one batch: each a span of `bytes`, or (length kOwnedLine) the
  // index in `owned` of a line that was too long to keep in one batch. At the end of `bytes`, the
  // unfinished line.
  static constexpr std::size_t kOwnedLine = static_cast<std::size_t>(-1);
  // The most a batch takes of a stream in one Read, so that a flooding child never keeps the
  // main thread busy for long in one call and the other stream gets its turn.
  static constexpr std::size_t kBatchBytes = 1024 * 1024;
  struct Batch {
    ByteBuffer bytes;
    std::vector<LineSplitter::Span> lines;
    std::vector<String> owned;
    // The unfinished line's text, to be shown after the lines (see SetPendingDelay).
    String pending;
    bool has_pending = false;
  };
  using Clock = std::chrono::steady_clock;
  // Drained: nothing more to read now (or the stream is closed); More: the batch is full;
  // Failed: a read failed (Error says why).
  enum class ReadOutcome { Drained, More, Failed };

  // `Rules` (whose separator must outlive the stream) cut the bytes; `Resumable` tells that a
  // search for the separator may resume anywhere (see AnsiSearchResumable), so that a long
  // unfinished line may be carried aside.
  TOutputStream(const LineSplitter::Rules& Rules, bool Resumable)
      : FRules(Rules), FResumable(Resumable) {}

  // Where the stream is read from; an invalid handle: a stream that is closed from the start
  // (standard error merged into standard output). A terminal hands over at most what its line
  // discipline holds per read, so it is read until it has nothing more (`ShortReadEmpties`
  // false); a pipe is empty once a read comes back short.
  void Attach(os::UniqueHandle Handle, bool ShortReadEmpties);
  // The timers of the stream: how long a last CR waits for a LF under rule lone_cr, and how long
  // an unfinished line waits without a new byte before its text is shown (0: never).
  void SetDelays(std::chrono::milliseconds LoneCR, std::chrono::milliseconds Pending) noexcept {
    FLoneCRDelay = LoneCR;
    FPendingDelay = Pending;
  }
  // When the next timer of the stream runs out; max when none runs.
  Clock::time_point Deadline() const noexcept { return std::min(FCRAt, FPendingAt); }
  // After a read that emptied the stream, at `Now`: a last CR that waited long enough ends its
  // line in `Into`, and an unfinished line that waited long enough is shown (Batch::pending).
  void Expire(Clock::time_point Now, Batch& Into);
  bool Open() const noexcept { return FOpen; }
  os::NativeHandle Handle() const noexcept { return FHandle.get(); }
  const std::error_code& Error() const noexcept { return FError; }

  // Reads what is there into `Into`, up to `Limit` bytes (at most kBatchBytes), cutting lines as
  // it goes.
  ReadOutcome Read(Batch& Into, std::size_t Limit);
  // At the child's end, after the last read: adds the unfinished line (if any) as the last line.
  void Finish(Batch& Into);
  // `Delivered` is handed to the main thread: `Next` starts empty with its unfinished line.
  void Continue(const Batch& Delivered, Batch& Next);
  // The text of `Span` in `From`; `Scratch` holds it when it is a span of the bytes.
  static const String& LineOf(const Batch& From, const LineSplitter::Span& Span, String& Scratch);

 private:
  void SpillUnfinishedLine(Batch& batch);
  // New bytes came into `batch`: what the timers wait for starts again.
  void Arrived(Batch& batch);
  void CompleteCarriedLine(Batch& batch, LineSplitter::Span& span);

  const LineSplitter::Rules FRules;
  const bool FResumable;
  os::UniqueHandle FHandle;
  LineSplitter FSplitter;
  bool FOpen = true;
  bool FShortReadEmpties = true;
  std::error_code FError;
  // The first part of an unfinished line too long to be copied from batch to batch; it becomes
  // the delivered line itself, so its bytes are held once.
  String FCarry;
  std::chrono::milliseconds FLoneCRDelay{0};
  std::chrono::milliseconds FPendingDelay{0};
  Clock::time_point FCRAt = Clock::time_point::max();
  Clock::time_point FPendingAt = Clock::time_point::max();
  // The length of the unfinished line's text last shown; kNothingShown since its line began.
  static constexpr std::size_t kNothingShown = static_cast<std::size_t>(-1);
  std::size_t FShownLength = kNothingShown;
};

}  // namespace spawnlink
