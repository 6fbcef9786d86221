#pragma once
// TProcessThread: the worker of one run. It waits on the child's output pipes, its end and a wake
// event; writes queued input; reads and cuts output into lines; hands each cycle's lines to the
// main thread in one call; kills the child when told to stop; and, once the child has ended,
// reads what is still in the pipes and delivers the unfinished last lines.
//
// Deliveries are pipelined: while the main thread delivers one batch, the worker reads the next,
// and it waits for the earlier batch before handing over another. So at most two batches exist,
// and a slow host slows the child down through its full pipe.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "ByteBuffer.h"
#include "LineSplitter.h"
#include "String.h"
#include "Thread.h"
#include "UniqueHandle.h"
#include "WakeEvent.h"

namespace spawnlink {

class TSpawnlink;

class TProcessThread : public TThread {
 public:
  // Starts the worker for the director's current run. Throws std::system_error when the thread
  // cannot be made or given the director's ThreadPriority.
  explicit TProcessThread(TSpawnlink& Director);
  ~TProcessThread() override;

  // Main thread: queues a line for the child's input (CR LF is appended when it is written).
  void AddInput(const String& Line);

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  // The lines of one cycle, per stream, in the order they were cut. The bytes hold the lines with
  // their separators and, at the end, the stream's unfinished line.
  struct Batch {
    ByteBuffer out_bytes;
    std::vector<LineSplitter::Span> out_lines;
    ByteBuffer err_bytes;
    std::vector<LineSplitter::Span> err_lines;
    bool empty() const noexcept { return out_lines.empty() && err_lines.empty(); }
    void clear() noexcept;
  };
  // One output stream as the worker sees it.
  struct Stream {
    os::NativeHandle handle = os::kInvalidHandle;
    LineSplitter splitter;
    bool open = true;
  };
  // Drained: nothing more to read now (or the stream is closed); More: the batch is full.
  enum class ReadOutcome { Drained, More, Failed };

  ReadOutcome ReadStream(Stream& stream, ByteBuffer& bytes, std::vector<LineSplitter::Span>& lines);
  // Adds each stream's unfinished line to `batch` as its last line.
  void AddUnfinishedLines(Batch& batch);
  void WriteInput();
  bool HasPendingInput() const noexcept { return FPendingOffset < FPendingInput.size(); }
  // Hands `batch` to the main thread (leaving it empty) once the previous one is delivered.
  void Deliver(Batch& batch);
  // Waits until the batch in flight is delivered; rethrows what a handler threw while delivering.
  void AwaitDelivery();
  void RethrowDeliveryError();
  void SyncOutput(const Batch& batch);  // main thread

  TSpawnlink& FDirector;
  os::WakeEvent FWake;
  std::mutex FInputMutex;
  std::deque<String> FInputLines;  // queued by the main thread, taken by the worker

  std::mutex FDeliveryMutex;
  std::condition_variable FDelivered;
  bool FDelivering = false;  // FInFlight belongs to the main thread while this is set
  std::exception_ptr FDeliveryError;
  Batch FInFlight;

  // Worker only.
  Stream FOut;
  Stream FErr;

  // Worker only: bytes taken from the queue and not yet written, and whether the child still
  // reads its input.
  std::string FPendingInput;
  std::size_t FPendingOffset = 0;
  bool FInputOpen = true;
};

}  // namespace spawnlink
