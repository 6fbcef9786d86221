#include "ChildInput.h"

#include <algorithm>

#include "Pipe.h"

namespace spawnlink {
namespace {

// Input is written from a chunk of at most this many bytes, copied from the queued lines.
constexpr std::size_t kChunk = 64 * 1024;

std::size_t SizeOf(const std::deque<String>& lines) {
  std::size_t bytes = 0;
  for (const String& line : lines) bytes += line.size();
  return bytes;
}

}  // namespace

bool TChildInput::Add(const String& Text, std::string_view LineEnd) {
  if (FClosedByHost) return false;
  const std::size_t bytes = Text.size() + LineEnd.size();
  const std::size_t queued = FQueuedBytes.load();
  if (bytes > FLimit || queued > FLimit - bytes) return false;
  if (bytes == 0) return true;
  String entry;
  entry.reserve(bytes);
  entry += Text;
  entry += LineEnd;
  FQueuedBytes += bytes;
  {
    std::lock_guard lock(FMutex);
    FLines.push_back(std::move(entry));
  }
  if (FWake) FWake();
  return true;
}

bool TChildInput::Close() {
  if (FClosedByHost) return false;
  FClosedByHost = true;
  FCloseRequested = true;
  if (FWake) FWake();
  return true;
}

void TChildInput::Attach(os::UniqueHandle Write, os::Terminal* Terminal,
                         std::function<void()> Wake) {
  FPipe = std::move(Write);
  FTerminal = Terminal;
  FWake = std::move(Wake);
  if (!FPipe.valid() && FTerminal == nullptr) {
    // The child reads a file or another run's output: the host has no input to give it.
    FClosedByHost = true;
    FOpen = false;
    FLines.clear();
    FQueuedBytes = 0;
  }
}

os::NativeHandle TChildInput::WatchHandle() const {
  // Watched while some is queued, and while a close waits for a write in flight.
  const bool closing = FOpen && FPipe.valid() && FCloseRequested.load();
  return Pending() || closing ? FPipe.get() : os::kInvalidHandle;
}

void TChildInput::Write() {
  // Read before the queue is looked at, so that a queue found empty afterwards holds everything
  // the host sent before it closed the input.
  const bool close_requested = FCloseRequested.load();
  if (FTaken.empty()) {
    std::lock_guard lock(FMutex);
    std::swap(FTaken, FLines);  // the lock is held for the swap only
  }
  if (!FOpen) {
    Drop();
    if (close_requested) End();
    return;
  }
  for (;;) {
    if (FChunkOffset == FChunk.size() && !FillChunk()) {
      // Everything queued is written: the child may now see the end of its input. A terminal
      // cannot be half-closed: it is told by its end-of-file character.
      if (close_requested && FTerminal != nullptr && !FEndOfFileQueued) {
        FEndOfFileQueued = true;
        FChunk = FTerminal->EndOfInput(FAtLineStart);
        FChunkOffset = 0;
        FQueuedBytes += FChunk.size();
        continue;
      }
      // A write still on its way would be cut off by the close: the close waits for it.
      if (close_requested && !os::WriteInFlight(FPipe.get())) End();
      break;
    }
    const os::IoResult result =
        os::WriteSome(FPipe.get(), FChunk.data() + FChunkOffset, FChunk.size() - FChunkOffset);
    if (result.status == os::IoStatus::Ok) {
      FChunkOffset += result.bytes;
      FQueuedBytes -= result.bytes;
      if (result.bytes > 0) {
        const char last = FChunk[FChunkOffset - 1];
        FAtLineStart = last == '\n' || last == '\r';
      }
      continue;
    }
    if (result.status != os::IoStatus::WouldBlock) {
      // The child no longer reads its input: what is queued now or later is dropped.
      FOpen = false;
      Drop();
    }
    break;
  }
}

bool TChildInput::FillChunk() {
  FChunk.clear();
  FChunkOffset = 0;
  while (FChunk.size() < kChunk) {
    if (FTaken.empty()) {
      std::lock_guard lock(FMutex);
      std::swap(FTaken, FLines);
      if (FTaken.empty()) break;
    }
    const String& line = FTaken.front();
    const std::size_t take = std::min(line.size() - FTakenOffset, kChunk - FChunk.size());
    FChunk.append(line, FTakenOffset, take);
    FTakenOffset += take;
    if (FTakenOffset == line.size()) {
      FTaken.pop_front();
      FTakenOffset = 0;
    }
  }
  return !FChunk.empty();
}

void TChildInput::Drop() {
  std::size_t dropped = FChunk.size() - FChunkOffset + SizeOf(FTaken) - FTakenOffset;
  FChunk.clear();
  FChunkOffset = 0;
  FTaken.clear();
  FTakenOffset = 0;
  {
    std::lock_guard lock(FMutex);
    std::swap(FTaken, FLines);
  }
  dropped += SizeOf(FTaken);
  FTaken.clear();
  FQueuedBytes -= dropped;
}

void TChildInput::End() {
  FPipe.reset();
  FOpen = false;  // it leaves the wait, and whatever is left would be dropped
}

}  // namespace spawnlink
