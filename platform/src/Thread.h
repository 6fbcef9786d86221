#pragma once
// TThread: a worker thread object in the component library's style. It is created suspended,
// started by Resume, told to stop by Terminate (which only sets a flag), and waited for by
// WaitFor, which on the main thread keeps running the worker's synchronized calls.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include <spawnlink/ThreadPriority.h>

namespace spawnlink {

class TThread {
 public:
  using TNotifyEvent = std::function<void(TThread& Sender)>;

  // The thread exists from here on but runs nothing before Resume.
  explicit TThread(bool CreateSuspended);
  // A started thread is told to terminate and waited for; one never resumed is discarded
  // without running Execute or OnTerminate. A derived class whose Execute uses its own members
  // must call WaitFor in its own destructor.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts Execute on the thread (once). Execute is skipped when Terminated is already set; in
  // every case OnTerminate then runs on the main thread through Synchronize.
  void Resume();
  // Sets the Terminated flag, then calls TerminatedSet on the calling thread.
  void Terminate();
  bool Terminated() const noexcept;

  TThreadPriority Priority() const noexcept;
  // Where the system refuses the priority, the thread keeps the closest one allowed.
  void SetPriority(TThreadPriority Value);

  void SetOnTerminate(TNotifyEvent Handler);

  // Blocks until the thread has ended (after OnTerminate). On the main thread, synchronized calls
  // keep running meanwhile. Must not be called from the thread itself.
  void WaitFor();
  // True once Execute has returned (also by an exception).
  bool Finished() const noexcept;
  // The exception that ended Execute, if any.
  std::exception_ptr FatalException() const noexcept;

 protected:
  virtual void Execute() = 0;
  // Hook for a worker that sleeps on something other than the flag; runs in Terminate.
  virtual void TerminatedSet() {}
  // Runs `Method` on the main thread and waits for it; rethrows what it threw.
  void Synchronize(const std::function<void()>& Method);
  // Names the calling thread for the system's tools (best effort; Linux keeps 15 bytes).
  static void NameThisThread(const char* Name) noexcept;
  // Blocks until the thread has ended, without running synchronized calls even on the main
  // thread: for a thread that no longer needs the main thread (no OnTerminate, Execute over or
  // about to be).
  void Join();

 private:
  struct State;
  void Run();
  std::unique_ptr<State> state_;
};

}  // namespace spawnlink
