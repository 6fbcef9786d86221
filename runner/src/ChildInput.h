#pragma once
// TChildInput: what a run sends to its child's standard input. The main thread queues lines and
// texts (bounded by a byte limit) and may close the input; the engine's thread writes them in queue
// order to the non-blocking pipe (or terminal), keeping what did not fit for its next cycle, and
// closes its end once everything queued before the close is written. The queue exists from the
// start of Execute, so that input sent from OnExecute waits for the child that Execute starts.
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <spawnlink/String.h>

#include "Terminal.h"
#include "UniqueHandle.h"

namespace spawnlink {

class TChildInput {
 public:
  // At most `Limit` bytes may wait (each line with its line end).
  explicit TChildInput(std::size_t Limit) : FLimit(Limit) {}
  TChildInput(const TChildInput&) = delete;
  TChildInput& operator=(const TChildInput&) = delete;

  // Main thread: queues `Text` followed by `LineEnd`; false (nothing queued) once the input is
  // closed or when the queue would grow past the limit.
  bool Add(const String& Text, std::string_view LineEnd);
  // Main thread: the input ends after what is queued. False when it was already closed.
  bool Close();
  // Main thread, when the run starts: the queue's limit becomes the run's.
  void SetLimit(std::size_t Limit) noexcept { FLimit = Limit; }

  // Main thread, when the run starts, before the engine drives the run: where the bytes go (a pipe,
  // or with `Terminal` the terminal, whose end-of-file character ends the input), and what wakes
  // the run, called by every Add and Close from then on. With neither (the child reads a file or
  // another run), what is queued is dropped and every Add and Close yields false.
  void Attach(os::UniqueHandle Write, os::Terminal* Terminal, std::function<void()> Wake);

  // The engine's thread: writes what it can; drops what is queued once the child no longer reads.
  void Write();
  // The engine's thread: the handle to watch for room, or kInvalidHandle when nothing waits to be
  // written (nor a close for a write in flight).
  os::NativeHandle WatchHandle() const;

 private:
  bool FillChunk();
  void Drop();
  void End();
  bool Pending() const noexcept {
    return FOpen && (FChunkOffset < FChunk.size() || !FTaken.empty());
  }

  std::size_t FLimit;
  std::function<void()> FWake;
  std::mutex FMutex;
  std::deque<String> FLines;  // queued by the main thread, taken by the engine's thread
  std::atomic<std::size_t> FQueuedBytes{0};  // queued and not yet written or dropped
  // Set by the main thread after its last input of the run, read by the engine's thread before it
  // looks at the queue: the queue it then finds empty holds nothing more.
  std::atomic<bool> FCloseRequested{false};
  bool FClosedByHost = false;  // main thread only

  // The engine's thread's own: the pipe, lines taken from the queue, the part of the front one
  // already copied out, and the chunk of bytes being written.
  os::UniqueHandle FPipe;
  os::Terminal* FTerminal = nullptr;
  std::deque<String> FTaken;
  std::size_t FTakenOffset = 0;
  std::string FChunk;
  std::size_t FChunkOffset = 0;
  bool FOpen = true;  // the child still reads its input
  // Terminal mode: the last byte written ended a line (or nothing was written), and the
  // end-of-file character has been queued after the input.
  bool FAtLineStart = true;
  bool FEndOfFileQueued = false;
};

}  // namespace spawnlink
