#pragma once
// TSpawnlink runs one console program at a time as a hidden child and talks to it through its
// standard streams. Every operation is called on the main thread, and every event and every sink
// append happens there. A run:
//   Execute   -> OnExecute, then the child starts (OnError with a code when it cannot)
//   output    -> each line, cut at LineFeedChar, goes to its sink and then to OnGetStdOut or
//                OnGetErrOut, in order
//   SendLine  -> the line + CR LF is written to the child's input, in queue order, never blocking
//   Terminate -> OnTerminate; the child and its process group are killed (exit code 0)
//   the end   -> the rest of its output is delivered; IsRunning turns false; OnExit(exit code)
// Destroying the component during a run kills the child; the run's last deliveries and OnExit
// then happen inside the destructor.
#include <cstdint>
#include <memory>

#include "Component.h"
#include "Pipe.h"
#include "Process.h"
#include "SpawnlinkTypes.h"
#include "Strings.h"

namespace spawnlink {

class TProcessThread;

class TSpawnlink : public TComponent {
 public:
  explicit TSpawnlink(TComponent* AOwner);
  ~TSpawnlink() override;

  // Starts a run. Fires OnExecute first, always. False when a run is active or the start failed.
  // A failure to create the worker thread is thrown after the child was killed.
  bool Execute();
  // Asks the running child to stop and fires OnTerminate; does nothing while idle.
  void Terminate();
  // Queues a line for the child's input; false (nothing queued) while idle.
  bool SendLine(const String& Text);

  // Sinks that receive every output line before its event; not owned, may be null.
  void SetStdOutLines(TStrings* Lines) noexcept { FStdOutLines = Lines; }
  void SetErrOutLines(TStrings* Lines) noexcept { FErrOutLines = Lines; }
  void SetOutputLines(TStrings* StdOutLines, TStrings* ErrOutLines) noexcept {
    SetStdOutLines(StdOutLines);
    SetErrOutLines(ErrOutLines);
  }

  // Settings, used when a run starts. The line is CommandLine + " " + Option.
  const String& CommandLine() const noexcept { return FCommandLine; }
  void SetCommandLine(const String& Value) { FCommandLine = Value; }
  const String& Option() const noexcept { return FOption; }
  void SetOption(const String& Value) { FOption = Value; }
  TProcessPriority GetProcessPriority() const noexcept;
  void SetProcessPriority(TProcessPriority Value) noexcept;
  TThreadPriority ThreadPriority() const noexcept { return FThreadPriority; }
  void SetThreadPriority(TThreadPriority Value) noexcept { FThreadPriority = Value; }
  // Must not change while IsRunning.
  TLFChar GetLineFeedChar() const noexcept;
  void SetLineFeedChar(TLFChar Value);

  bool IsRunning() const noexcept { return FIsRunning; }
  // The id of the child of the current or last run.
  std::uint32_t dwProcessID() const noexcept { return FdwProcessID; }
  // The child's process handle; meaningful only while IsRunning.
  std::uint32_t hProcess() const noexcept;

  const TProcessEvent& OnExecute() const noexcept { return FOnExecute; }
  void SetOnExecute(TProcessEvent Handler) { FOnExecute = std::move(Handler); }
  const TProcessExitEvent& OnExit() const noexcept { return FOnExit; }
  void SetOnExit(TProcessExitEvent Handler) { FOnExit = std::move(Handler); }
  const TProcessErrorEvent& OnError() const noexcept { return FOnError; }
  void SetOnError(TProcessErrorEvent Handler) { FOnError = std::move(Handler); }
  const TProcessEvent& OnTerminate() const noexcept { return FOnTerminate; }
  void SetOnTerminate(TProcessEvent Handler) { FOnTerminate = std::move(Handler); }
  const TProcessGetText& OnGetStdOut() const noexcept { return FOnGetStdOut; }
  void SetOnGetStdOut(TProcessGetText Handler) { FOnGetStdOut = std::move(Handler); }
  const TProcessGetText& OnGetErrOut() const noexcept { return FOnGetErrOut; }
  void SetOnGetErrOut(TProcessGetText Handler) { FOnGetErrOut = std::move(Handler); }

 protected:
  bool StartProcess();
  void DoExecute();
  void DoError(TProcessError ProcessError);
  void DoExit();
  // The end of a run, on the main thread, once the worker's loop has returned.
  void ThreadTerminated(TThread& Sender);

 private:
  friend class TProcessThread;

  void EnsureChildEnded();

  std::unique_ptr<os::Process> FhProcess;
  std::uint32_t FdwProcessID = 0;
  String FCommandLine;
  String FOption;
  std::uint32_t FPriorityClass = os::kNormalPriorityClass;
  TThreadPriority FThreadPriority = TThreadPriority::tpNormal;
  bool FIsRunning = false;
  std::uint32_t FExitCode = 0;
  TProcessEvent FOnExecute;
  TProcessExitEvent FOnExit;
  TProcessErrorEvent FOnError;
  TProcessEvent FOnTerminate;
  TProcessGetText FOnGetStdOut;
  TProcessGetText FOnGetErrOut;
  os::UniqueHandle FStdOutRead;
  os::UniqueHandle FErrOutRead;
  os::UniqueHandle FStdInWrite;
  TStrings* FStdOutLines = nullptr;
  TStrings* FErrOutLines = nullptr;
  std::unique_ptr<TProcessThread> FThread;
  // A worker whose run has ended, kept until its thread has left the end-of-run call.
  std::unique_ptr<TProcessThread> FFinishedThread;
  String FLineFeed = "\r\n";
};

}  // namespace spawnlink
