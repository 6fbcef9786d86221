#pragma once
// TProcessThread: the worker of one run. It waits on the child's output pipes, its end and a wake
// event; writes queued input; reads and cuts output into lines; hands each cycle's lines to the
// main thread in one synchronized call; kills the child when told to stop; and, once the child
// has ended, reads what is still in the pipes and delivers the unfinished last lines.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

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
  // The lines of one cycle, per stream, in the order they were cut.
  struct Batch {
    std::string out_bytes;
    std::vector<LineSplitter::Span> out_lines;
    std::string err_bytes;
    std::vector<LineSplitter::Span> err_lines;
    bool empty() const noexcept { return out_lines.empty() && err_lines.empty(); }
    void clear() noexcept;
  };
  // One output stream as the worker sees it.
  struct Stream {
    os::NativeHandle handle;
    LineSplitter splitter;
    bool open;
  };
  enum class ReadOutcome { Done, Failed };

  ReadOutcome ReadStream(Stream& stream, std::string& bytes, std::vector<LineSplitter::Span>& lines,
                         std::size_t budget);
  void WriteInput();
  bool HasPendingInput() const noexcept { return FPendingOffset < FPendingInput.size(); }
  void Deliver(Batch& batch);
  void SyncOutput(const Batch& batch);  // main thread

  TSpawnlink& FDirector;
  os::WakeEvent FWake;
  std::mutex FInputMutex;
  std::deque<String> FInputLines;  // queued by the main thread, taken by the worker

  // Worker only: bytes taken from the queue and not yet written, and whether the child still
  // reads its input.
  std::string FPendingInput;
  std::size_t FPendingOffset = 0;
  bool FInputOpen = true;
  std::string FChunk;
};

}  // namespace spawnlink
