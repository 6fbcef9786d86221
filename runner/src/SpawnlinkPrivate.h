#pragma once
// TSpawnlinkPrivate: the state of a TSpawnlink behind its public header: the settings as they
// are set, the handlers and sinks, the component's phase, and the run being started or under
// way. The run's own thread never touches it; only main-thread code does (the component's calls,
// the deliveries and the end of a run).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <system_error>

#include <spawnlink/PriorityClass.h>
#include <spawnlink/RunSettings.h>
#include <spawnlink/Spawnlink.h>
#include <spawnlink/SpawnlinkTypes.h>

#include "ChildInput.h"
#include "Engine.h"
#include "InsideCall.h"
#include "Process.h"
#include "ProcessThread.h"
#include "RunFeed.h"
#include "RunPlan.h"
#include "Terminal.h"

namespace spawnlink {

class TSpawnlinkPrivate {
 public:
  // Where the component is in a run's life.
  enum class Phase : std::uint8_t {
    kIdle,      // no run
    kStarting,  // inside Execute, before the child starts: the run's input queue takes input
    kRunning,   // from the child's start until the end of the run
  };

  // Marks one of the component's events (or sinks) as running, and tells afterwards whether it
  // destroyed the component.
  class EventScope {
   public:
    explicit EventScope(TSpawnlinkPrivate& Link) : link_(Link), alive_(Link.Alive) {
      ++Link.EventDepth;
    }
    ~EventScope() {
      if (*alive_) --link_.EventDepth;
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;
    bool Alive() const noexcept { return *alive_; }

   private:
    TSpawnlinkPrivate& link_;
    std::shared_ptr<bool> alive_;
    detail::InsideCall inside_;  // RunToEnd refuses to run inside an event
  };

  explicit TSpawnlinkPrivate(TSpawnlink& Link) : Q(Link) {}

  bool Running() const noexcept { return Life == Phase::kRunning; }
  bool Starting() const noexcept { return Life == Phase::kStarting; }

  // The plan of a run from the settings as they are now.
  TRunPlan MakePlan() const;
  // Where a run's SendLine line end comes from: InputLineEnd, with CR LF as a terminal's Enter
  // in terminal mode.
  const char* InputLineEndBytes() const noexcept;
  // SendLine (with the line end) and SendText.
  bool SendInput(const String& Text, bool AppendLineEnd);
  // Terminal mode: whether the terminal takes `Text` + `LineEnd` whole after what was queued
  // (see TSpawnlink::SetTerminal); when it does, the text is counted as queued.
  bool TerminalTakes(const String& Text, const String& LineEnd);
  // The run's engine and run once its child has started; false (the child killed, the run
  // dropped, OnError fired) when either cannot be made.
  bool Drive();
  // The run stopped its child for its time-out: OnTerminate, as for Terminate.
  void RunTimedOut();
  // Fires OnTerminate at the first stop of the run.
  void FireTerminateOnce();
  void EnsureChildEnded();
  // Drops what the component holds of a run (process, pipes) and turns idle.
  void ReleaseRun() noexcept;
  // Hands the current run over to itself: it stops the child, fires nothing more
  // and releases itself once it has ended.
  void AbandonRun();
  // The link that components feeding this one share (made at the first SetOutputTo to it).
  const std::shared_ptr<TRunFeed>& Feed();
  // Whether the run being started reads a file or another run instead of the host's input.
  bool InputTaken() const noexcept;

  TSpawnlink& Q;

  // The settings.
  String CommandLine;
  String Option;
  TRunSettings Settings;
  std::uint32_t PriorityClass = NormalPriorityClass;
  TThreadPriority ThreadPriority = TThreadPriority::tpNormal;
  String LineFeed = "\r\n";
  bool DropCR = false;  // CRLFOrLF, AnyLineEnd: a CR right before the LF goes with it
  bool LoneCR = false;  // AnyLineEnd: a lone CR ends a line too

  // Handlers and sinks.
  TProcessEvent OnExecute;
  TProcessExitEvent OnExit;
  TProcessErrorEvent OnError;
  TProcessEvent OnTerminate;
  TProcessGetText OnGetStdOut;
  TProcessGetText OnGetErrOut;
  TProcessGetText OnGetPendingStdOut;
  TProcessGetText OnGetPendingErrOut;
  TStrings* StdOutLines = nullptr;
  TStrings* ErrOutLines = nullptr;
  // Chains of runs: this component's own link, when others feed it, and the link of the
  // component that its output goes to.
  std::shared_ptr<TRunFeed> InputLink;
  std::shared_ptr<TRunFeed> OutputTo;

  // The component's life. InExecute and Destroying guard against calls from its own handlers.
  Phase Life = Phase::kIdle;
  bool InExecute = false;  // inside Execute (an OnExecute or OnError handler runs)
  bool Destroying = false;
  int EventDepth = 0;  // events of ours on the stack
  // False once the destructor has run; events hold a copy to learn it after they return.
  std::shared_ptr<bool> Alive = std::make_shared<bool>(true);

  // The run being started or under way: its plan, its child (and terminal), the parent's ends of
  // its pipes from the start until the run takes them, and the run.
  std::unique_ptr<TRunPlan> Plan;
  std::shared_ptr<os::Process> Process;
  std::shared_ptr<os::Terminal> Terminal;
  std::unique_ptr<TChildPipes> Pipes;
  std::unique_ptr<TProcessThread> Run;
  // The input queue of the run that Execute is starting, until its run takes it over.
  std::unique_ptr<TChildInput> Input;
  std::size_t TerminalLineBytes = 0;  // terminal mode: bytes queued since the last line end
  bool TerminateFired = false;        // OnTerminate has fired for the current run
  std::uint32_t ProcessId = 0;
  std::uint32_t ExitCode = 0;
  TLineEnd CurrentLineEnd = TLineEnd::leNone;  // of the line being delivered
  bool CurrentLineInPlace = false;             // the line being delivered is drawn over the last
  // What drives the runs, shared with the host's other components, from the first run on.
  std::shared_ptr<TEngine> Engine;
  TThreadPriority EnginePriority = TThreadPriority::tpNormal;

  // The last run.
  TExitInfo LastExit;
  std::exception_ptr FatalException;
  std::error_code LastError;
  String LastErrorPath;
};

}  // namespace spawnlink
